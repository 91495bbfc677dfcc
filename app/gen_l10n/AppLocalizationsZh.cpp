/*
 * Fills the same inherited members as the English table, with Chinese wording, once at
 * construction. Code that holds an AppLocalizations pointer reads either table in the same way.
 */
#include "app/gen_l10n/AppLocalizationsZh.h"

// The name must be exactly "zh". With "zh_CN" isChinese would answer false, and L10n::pick would
// return the English literals beside these Chinese texts.
AppLocalizationsZh::AppLocalizationsZh()
    : AppLocalizations(QStringLiteral("zh")) {
    appTitle = QStringLiteral("Orvanta");

    errorNetworkTitle = QStringLiteral("网络连接问题");
    errorNetworkMessage = QStringLiteral("请检查网络连接并重试");
    errorAuthenticationTitle = QStringLiteral("认证失败");
    errorAuthenticationMessage = QStringLiteral("登录状态已过期，请重新登录");
    errorTextRequirementsTitle = QStringLiteral("文本不符合要求");
    errorTextRequirementsMessage = QStringLiteral("文本内容过短或格式不正确，请检查后重试");
    errorServiceTitle = QStringLiteral("服务暂不可用");
    errorServiceMessage = QStringLiteral("服务器正在维护中，请稍后重试");
    errorUnknownTitle = QStringLiteral("操作失败");
    errorUnknownMessage = QStringLiteral("遇到了未知问题，请稍后重试");

    actionRetry = QStringLiteral("重试");
    actionReLogin = QStringLiteral("重新登录");
    actionTryLater = QStringLiteral("稍后重试");

    // No space stands before %1, as Chinese runs the inserted name straight on.
    aiSummaryGenerating = QStringLiteral("正在生成%1...");

    keychainUnavailableMessage =
        QStringLiteral("无法读取已保存的登录：系统钥匙串（Secret Service）没有应答。请安装 GNOME "
                       "Keyring 或 KWallet 等钥匙串，确认它已运行并已解锁，然后重试。");
    keychainLockedMessage = QStringLiteral("无法读取已保存的登录：系统钥匙串仍处于锁定状态。请解锁"
                                           "钥匙串（GNOME Keyring、KWallet 或其他 Secret Service "
                                           "钥匙串），然后重试。");
    // The placeholder sits mid-sentence here and at the end in English; arg() finds it by its
    // mark, not its position.
    historyFileDamaged = QStringLiteral(
        "历史记录文件已损坏。历史仍可查看，但不会再保存新的记录。已在 %1 保留损坏文件的副本。");
}
