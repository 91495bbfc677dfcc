#pragma once

// How the service answered one launch event: accepted (remove it), refused for good (a
// request it will never accept, such as 400 or 422: drop it so it does not hold up the
// events behind it), or not now (keep it for a later flush).
enum class LaunchUploadOutcome { accepted, refused, failed };
