#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// The accounts the local stand-in service signs in: a JSON list of
// {"email", "password", "nickname"[, "userId"]} objects. Without a file it serves one
// default account (kDefaultEmail / kDefaultPassword) so the program can be tried at once.
namespace localaccounts {

inline constexpr const char* kDefaultEmail = "demo@orvanta.test";
inline constexpr const char* kDefaultPassword = "orvanta-demo";
inline constexpr const char* kDefaultNickname = "Demo";

class AccountsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QList<fakeservice::AuthEndpoints::Account> defaultAccounts();
// Throws AccountsFileError naming the entry that is malformed; ids default to "user-<n>".
QList<fakeservice::AuthEndpoints::Account> parseAccounts(const QByteArray& json);
QList<fakeservice::AuthEndpoints::Account> readAccountsFile(const QString& path);

} // namespace localaccounts
