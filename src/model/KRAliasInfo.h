#pragma once

#include "model/KRSourceFildInfo.h"

class SelectItem;

// A column alias of a view's select list. Owns its select-list expression.
class KRMSSQL_API CKRAliasInfo : public CKRSourceFildInfo {
 public:
  CKRAliasInfo();
  // Copies the second and third texts and a clone of the expression; the
  // first text of the copy starts empty.
  CKRAliasInfo(const CKRAliasInfo& other);
  ~CKRAliasInfo() override;

  CKRObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CKRObjectInfo& other) override;
  bool operator!=(CKRObjectInfo& other) override;

  // Takes a text, ignores it and answers 0: the alias has nothing to parse.
  virtual int ParseAlias(KRString text);  // 52

  KRString GetAliasText() const { return m_strAliasText; }
  void SetAliasText(KRString text) { m_strAliasText = std::move(text); }
  KRString GetExpressionText() const { return m_strExpressionText; }
  void SetExpressionText(KRString text) { m_strExpressionText = std::move(text); }
  KRString GetSourceText() const { return m_strSourceText; }
  void SetSourceText(KRString text) { m_strSourceText = std::move(text); }

  SelectItem* GetSelectItem() const { return m_pSelectItem; }
  // Takes ownership; the expression held before is destroyed.
  void SetSelectItem(SelectItem* item);

 private:
  KRString m_strAliasText;
  KRString m_strExpressionText;
  KRString m_strSourceText;
  SelectItem* m_pSelectItem;
};
