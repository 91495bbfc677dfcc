#pragma once

// What the service says of the account deletion this device was told about; no value means
// there is no notice.
enum class AccountDeletionNoticeState { pending, recovered, finalized };
