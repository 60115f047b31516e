/*
 * Gives the ADO layer a provider whose every connection request yields a new OdbcConnection, seen
 * only through the Provider interface.
 */
#include "connection/KRAdo.h"
#include "connection/odbc/OdbcConnection.h"

namespace kr::ado {

namespace {

class OdbcProvider : public Provider {
 public:
  ConnectionPtr CreateConnection() override {
    return ConnectionPtr(std::make_shared<kr::odbc::OdbcConnection>());
  }
};

}  // namespace

std::shared_ptr<Provider> MakeOdbcProvider() { return std::make_shared<OdbcProvider>(); }

}  // namespace kr::ado
