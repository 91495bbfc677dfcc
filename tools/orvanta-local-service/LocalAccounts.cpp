/*
 * Builds lists of accounts that can sign in. readAccountsFile() hands the file's bytes to
 * parseAccounts(), which checks entries in order and throws AccountsFileError at the first bad
 * one, so no partial list gets out. withLocalAccount() puts a freshly made account in front of a
 * given list and compares the others with that one alone; duplicates among the others are caught
 * in parseAccounts().
 */
#include "tools/orvanta-local-service/LocalAccounts.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <nlohmann/json.hpp>

namespace localaccounts {

namespace {

// index is the entry's position counted from 1, used for the message. Text made of spaces alone
// passes.
QString requiredText(const nlohmann::json& entry, const char* key, int index) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string() || it->get<std::string>().empty()) {
        throw AccountsFileError("account " + std::to_string(index) + ": \"" + key +
                                "\" must be a non-empty string");
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

fakeservice::AuthEndpoints::Account localAccount() {
    // No look-alike characters: the password is read off a terminal and typed.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < kPasswordLength; ++i) {
        // The - 1 leaves out the array's closing null character, and bounded() excludes its upper
        // limit.
        password.append(QLatin1Char(
            kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]));
    }
    return {QString::fromLatin1(kLocalUserId), QString::fromLatin1(kLocalEmail), password,
            QString::fromLatin1(kLocalNickname)};
}

QList<fakeservice::AuthEndpoints::Account>
withLocalAccount(const QList<fakeservice::AuthEndpoints::Account>& others) {
    // Each localAccount() call draws a new password, so the one that counts is in this list, not
    // in the result of another call.
    QList<fakeservice::AuthEndpoints::Account> accounts{localAccount()};
    for (const auto& account : others) {
        if (account.email == accounts.front().email || account.userId == accounts.front().userId) {
            throw AccountsFileError("an account of the file repeats the local account's e-mail "
                                    "address or user id");
        }
        accounts.append(account);
    }
    return accounts;
}

QList<fakeservice::AuthEndpoints::Account> parseAccounts(const QByteArray& json) {
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is no array and so meets the error below.
    const auto root =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!root.is_array() || root.empty()) {
        throw AccountsFileError("the accounts file must hold a non-empty JSON list");
    }
    QList<fakeservice::AuthEndpoints::Account> accounts;
    QSet<QString> emails;
    QSet<QString> ids;
    int index = 0;
    for (const auto& entry : root) {
        ++index;
        if (!entry.is_object()) {
            throw AccountsFileError("account " + std::to_string(index) + " is not an object");
        }
        fakeservice::AuthEndpoints::Account account;
        account.email = requiredText(entry, "email", index);
        account.password = requiredText(entry, "password", index);
        account.nickname = requiredText(entry, "nickname", index);
        // Only an absent userId gets a default, "user-2" for the second entry; a null or empty one
        // throws.
        account.userId = entry.contains("userId") ? requiredText(entry, "userId", index)
                                                  : QStringLiteral("user-%1").arg(index);
        // Default ids are checked too: a first entry with the userId "user-2" clashes with a
        // second that has none.
        if (emails.contains(account.email) || ids.contains(account.userId)) {
            throw AccountsFileError("account " + std::to_string(index) +
                                    " repeats an e-mail address or user id");
        }
        emails.insert(account.email);
        ids.insert(account.userId);
        accounts.append(account);
    }
    return accounts;
}

QList<fakeservice::AuthEndpoints::Account> readAccountsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AccountsFileError("cannot read the accounts file: " +
                                file.errorString().toStdString());
    }
    return parseAccounts(file.readAll());
}

} // namespace localaccounts
