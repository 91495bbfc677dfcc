#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// The accounts the local stand-in service signs in: one local account made at start with a
// fresh password (so the program can be tried at once, with no password built in), and those
// of an optional JSON list of {"email", "password", "nickname"[, "userId"]} objects.
namespace localaccounts {

inline constexpr const char* kLocalEmail = "local@orvanta.test";
inline constexpr const char* kLocalNickname = "Local";
inline constexpr const char* kLocalUserId = "local-user";
inline constexpr int kPasswordLength = 16;

class AccountsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local account, its password drawn from the system's secure random source.
fakeservice::AuthEndpoints::Account localAccount();
// The local account first, then `others`; throws AccountsFileError when one of them repeats
// the local account's e-mail address or user id.
QList<fakeservice::AuthEndpoints::Account>
withLocalAccount(const QList<fakeservice::AuthEndpoints::Account>& others);
// Throws AccountsFileError naming the entry that is malformed; ids default to "user-<n>".
QList<fakeservice::AuthEndpoints::Account> parseAccounts(const QByteArray& json);
QList<fakeservice::AuthEndpoints::Account> readAccountsFile(const QString& path);

} // namespace localaccounts
