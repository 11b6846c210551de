// Secrets the program must remember (a saved database password): sealed with a per-user key
// kept in a file that only its owner can read, so settings files and their backups never hold
// them in the clear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace secrets {

// $VELMORA_SECRETS_DIR; else the "secrets" folder beside the registry folder
// ($VELMORA_REGISTRY_DIR, or the user's configuration folder's velmora/registry).
std::string KeyFolder();

// Printable sealed form of the text (it starts with "vsb1:"), or nothing when the key file
// cannot be made or read safely.
std::optional<std::u16string> Protect(std::u16string_view plain);
// The text again; nothing when the form is damaged, was sealed with another key, or the key is
// unavailable.
std::optional<std::u16string> Unprotect(std::u16string_view sealed);
bool IsProtected(std::u16string_view stored);

}  // namespace secrets
