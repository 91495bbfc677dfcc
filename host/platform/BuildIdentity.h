#pragma once

// Build settings of the expected running copy. The build passes the maker's values; these
// fallbacks make an unsigned development build that reports itself as such.
#ifndef ORVANTA_TEAM_ID
#define ORVANTA_TEAM_ID "DEVBUILD00"
#endif
// Base64 of the 32-byte Ed25519 public key that signs install manifests. All zero means
// "not configured": nothing verifies against it.
#ifndef ORVANTA_CODE_PUBLIC_KEY
#define ORVANTA_CODE_PUBLIC_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
#endif
