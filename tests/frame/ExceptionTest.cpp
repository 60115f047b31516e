/*
 * Checks how the exception class gets its kind, code and text from each source, and how these
 * become a message for the user. The source is a kind number, an explicit text, a COM error or a
 * platform exception. GetErrString gives the stored text, GetErrMessage puts a general text in
 * place of an empty one, and DoMessageBox hands a formatted line to the registered handler or to
 * standard error. The fixed texts come from the library's module, and the last test shows what is
 * left once it is destroyed.
 */
#include <gtest/gtest.h>

#include "frame/KRModule.h"
#include "frame/KRMSSQLException.h"
#include "frame/KRResources.h"
#include "support/Messages.h"

namespace {

using kr::ado::ComError;

class Exceptions : public ::testing::Test {
 protected:
  // The handler's context is a local of the test, so the registration must not outlive it.
  void TearDown() override { KRMSSQLSetMessageBoxHandler(nullptr, nullptr); }
  krtest::Messages messages;  // the library's own texts
};

struct KindCase {
  int32_t kind;
  const char16_t* message;
};

TEST_F(Exceptions, KindConstructorTakesTheKindMessage) {
  // Kinds without a message of their own, such as 77, give an empty text and not "Unknown error.",
  // which belongs to -100. The code is -1 for every kind listed.
  const KindCase cases[] = {
      {-100, u"Unknown error."},
      {-3, u"Memory allocation error."},
      {1, u""},
      {2, u""},
      {3, u"Can't create table: no fields defined"},
      {4, u"Wrong database type"},
      {5, u"MSSQL server version is incorrect! "},
      {6, u"Can't drop foreign key: wrong MSSQL server version. "},
      {-48, u""},
      {77, u""},
  };
  for (const auto& c : cases) {
    CKRMSSQLException e(c.kind);
    EXPECT_EQ(e.GetErrNumber(), c.kind);
    EXPECT_EQ(e.GetErrCode(), -1);
    EXPECT_EQ(e.GetErrString(), c.message) << c.kind;
  }
}

TEST_F(Exceptions, DefaultTextAndComConstructors) {
  CKRMSSQLException def;
  EXPECT_EQ(def.GetErrNumber(), -100);
  EXPECT_EQ(def.GetErrCode(), -1);
  EXPECT_EQ(def.GetErrString(), u"Unknown error.");

  // An explicit text always comes with kind -48, and its number becomes the code.
  CKRMSSQLException text(u"Explicit", 42u);
  EXPECT_EQ(text.GetErrNumber(), -48);
  EXPECT_EQ(text.GetErrCode(), 42);
  EXPECT_EQ(text.GetErrString(), u"Explicit");

  CKRMSSQLException com(ComError(static_cast<int32_t>(0x80040E14u), u"Incorrect syntax near 'x'."));
  EXPECT_EQ(com.GetErrNumber(), -48);
  // The code is the distance from 0x80040200, so 0x80040E14 gives 0xC14.
  EXPECT_EQ(com.GetErrCode(), 0xE14 - 0x200);
  EXPECT_EQ(com.GetErrString(), u"Incorrect syntax near 'x'.");

  // E_FAIL lies outside the range that carries a code, which leaves 0; a missing description stays
  // empty and is not filled with the system text.
  CKRMSSQLException noDescription{ComError(kr::ado::E_FAIL)};
  EXPECT_EQ(noDescription.GetErrCode(), 0);
  EXPECT_EQ(noDescription.GetErrString(), u"");
}

TEST_F(Exceptions, PlatformExceptionConstructors) {
  // With a failing result the given text and code are both ignored in favour of a fixed text and
  // -1.
  CKRMSSQLException failing{kr::OleException(static_cast<int32_t>(0x80004005u), u"ignored", 9)};
  EXPECT_EQ(failing.GetErrNumber(), -48);
  EXPECT_EQ(failing.GetErrCode(), -1);
  EXPECT_EQ(failing.GetErrString(), u"MSSQLException - COleException");

  // With a result of 0 the given code is kept, and the text of 300 characters is cut to 255.
  CKRMSSQLException ok{kr::OleException(0, KRString(300, u'x'), 17)};
  EXPECT_EQ(ok.GetErrCode(), 17);
  EXPECT_EQ(ok.GetErrString(), KRString(255, u'x'));

  CKRMSSQLException memory{kr::MemoryException(u"Out of memory.", 3)};
  EXPECT_EQ(memory.GetErrNumber(), -48);
  EXPECT_EQ(memory.GetErrCode(), 3);
  EXPECT_EQ(memory.GetErrString(), u"Out of memory.");
}

TEST_F(Exceptions, CopiesKeepEveryField) {
  CKRMSSQLException a(u"m", 5u);
  CKRMSSQLException b(a);
  CKRMSSQLException c;
  c = a;
  for (CKRMSSQLException* e : {&b, &c}) {
    EXPECT_EQ(e->GetErrNumber(), -48);
    EXPECT_EQ(e->GetErrCode(), 5);
    EXPECT_EQ(e->GetErrString(), u"m");
  }
}

// The handler takes a reference to the base, as callers may do who do not know the derived class.
TEST_F(Exceptions, CaughtAsTheAbstractBase) {
  try {
    throw CKRMSSQLException(4);
  } catch (CKRException& e) {
    EXPECT_EQ(e.GetErrNumber(), 4);
    EXPECT_EQ(e.GetErrMessage(), u"Wrong database type");
  }
}

// Results from 0x80040200 to 0x8004FFFF carry a code, their distance from the start: 0x8004FFFF
// gives 0xFDFF. The neighbours on both sides give 0, and so does 0x80040200 itself, so a 0 does
// not tell whether the result was in the range.
TEST_F(Exceptions, WCodeByHresultRange) {
  struct {
    uint32_t hr;
    int32_t wcode;
  } cases[] = {
      {0x80040200u, 0}, {0x80040201u, 1}, {0x80040E14u, 0xC14}, {0x8004FFFFu, 0xFDFF},
      {0x800401FFu, 0}, {0x80050000u, 0}, {0x80004005u, 0},     {0u, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ComError(static_cast<int32_t>(c.hr)).WCode(), c.wcode) << std::hex << c.hr;
}

// The translations differ in two points. FromZeroCode drops the code 7, and the text is the
// description alone, the system text when the description is missing (FromFallback), or both on
// two lines with the system text first (FromJoined).
TEST_F(Exceptions, TranslationsOfAComError) {
  const ComError described(static_cast<int32_t>(0x80040200u + 7), u"desc");
  const ComError bare(static_cast<int32_t>(0x80040200u + 7));
  EXPECT_EQ(CKRMSSQLException::FromDescription(described).GetErrCode(), 7);
  EXPECT_EQ(CKRMSSQLException::FromDescription(described).GetErrString(), u"desc");
  EXPECT_EQ(CKRMSSQLException::FromZeroCode(described).GetErrCode(), 0);
  EXPECT_EQ(CKRMSSQLException::FromZeroCode(described).GetErrString(), u"desc");
  EXPECT_EQ(CKRMSSQLException::FromFallback(described).GetErrString(), u"desc");
  EXPECT_EQ(CKRMSSQLException::FromFallback(bare).GetErrString(), bare.ErrorMessage());
  EXPECT_EQ(CKRMSSQLException::FromJoined(described).GetErrString(), described.ErrorMessage() + u"\ndesc");
  EXPECT_EQ(bare.ErrorMessage(), u"IDispatch error #7");
  // The list holds function pointers, so all four translations must keep the same signature.
  for (auto* rule : {&CKRMSSQLException::FromDescription, &CKRMSSQLException::FromFallback,
                     &CKRMSSQLException::FromJoined, &CKRMSSQLException::FromZeroCode})
    EXPECT_EQ(rule(described).GetErrNumber(), -48);
}

// The number in the text is the code in decimal: 0xFFFF - 0x200 = 65023. Without a code the text
// names the whole result in hexadecimal, unless the system has a text for it, as for 0x80004005.
TEST_F(Exceptions, SystemTextWithoutAPlatformText) {
  struct {
    uint32_t hr;
    const char16_t* text;
  } cases[] = {
      {0x80040207u, u"IDispatch error #7"},
      {0x8004FFFFu, u"IDispatch error #65023"},
      // WCode 0: the HRESULT is named instead.
      {0x80040200u, u"Unknown error 0x80040200"},
      {0x80050001u, u"Unknown error 0x80050001"},
      {0x80004005u, u"Unspecified error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComError(static_cast<int32_t>(c.hr)).ErrorMessage(), c.text) << std::hex << c.hr;
}

TEST_F(Exceptions, ErrMessageFallsBackToUnknownError) {
  CKRMSSQLException empty(u"", 0u);
  EXPECT_EQ(empty.GetErrString(), u"");
  // Only GetErrMessage replaces the empty text; GetErrString has to show it as stored.
  EXPECT_EQ(empty.GetErrMessage(), u"Unknown error.");
  EXPECT_EQ(CKRMSSQLException(u"x", 0u).GetErrMessage(), u"x");
}

struct Shown {
  int calls = 0;
  void* owner = nullptr;
  KRString caption;
  KRString text;
};

// Stores what a message box would show. The context is the Shown that was registered with the
// handler, and the texts are copied so that they can be compared after the call.
void Record(void* owner, const char16_t* caption, const char16_t* text, void* context) {
  auto* s = static_cast<Shown*>(context);
  ++s->calls;
  s->owner = owner;
  s->caption = caption;
  s->text = text;
}

TEST_F(Exceptions, MessageBoxTextByKind) {
  // An explicit text is shown with its code, even if that is 0, while a kind is shown without one.
  // An empty text gives the bare "Unknown error.", so the 9 in the fifth case is not shown.
  struct {
    CKRMSSQLException e;
    const char16_t* text;
  } cases[] = {
      {CKRMSSQLException(u"Login failed.", 0u), u"Error 0: Login failed."},
      {CKRMSSQLException(u"Deadlock", 1205u), u"Error 1205: Deadlock"},
      {CKRMSSQLException(4), u"Error: Wrong database type"},
      {CKRMSSQLException(), u"Error: Unknown error."},
      {CKRMSSQLException(u"", 9u), u"Unknown error."},
      {CKRMSSQLException(2), u"Unknown error."},
  };
  Shown shown;
  KRMSSQLSetMessageBoxHandler(&Record, &shown);
  // Only its address matters: the handler must get the same pointer back.
  int owner = 0;
  for (auto& c : cases) {
    c.e.DoMessageBox(&owner);
    EXPECT_EQ(shown.caption, u"MS SQL SERVER");
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.owner, &owner);
  }
  EXPECT_EQ(shown.calls, 6);
}

TEST_F(Exceptions, MessageBoxWritesToStandardErrorWithoutAHandler) {
  testing::internal::CaptureStderr();
  // The text goes out as UTF-8, so U+00E9 becomes the bytes C3 A9, and a line end is added.
  CKRMSSQLException(u"Deadlock \u00e9", 1205u).DoMessageBox(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MS SQL SERVER: Error 1205: Deadlock \xC3\xA9\n");
}

TEST_F(Exceptions, WithoutAModuleEveryTextIsEmpty) {
  // From here on the fixed texts are gone, so even the fallback for an empty text is empty. An
  // explicit text is still returned by GetErrMessage.
  KRMSSQLDestroy();
  EXPECT_EQ(CKRMSSQLException().GetErrString(), u"");
  EXPECT_EQ(CKRMSSQLException(4).GetErrString(), u"");
  EXPECT_EQ(CKRMSSQLException(u"", 0u).GetErrMessage(), u"");
  EXPECT_EQ(CKRMSSQLException(u"kept", 1u).GetErrMessage(), u"kept");
  Shown shown;
  KRMSSQLSetMessageBoxHandler(&Record, &shown);
  CKRMSSQLException(u"kept", 1u).DoMessageBox(nullptr);
  // The handler is still called and gets its caption, but the text is empty even though the
  // exception holds "kept".
  EXPECT_EQ(shown.calls, 1);
  EXPECT_EQ(shown.caption, u"MS SQL SERVER");
  EXPECT_EQ(shown.text, u"");
}

}  // namespace
