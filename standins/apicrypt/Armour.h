#pragma once
// The stand-in's "encryption": a reversible text armour that carries the markers
// by which mail clients recognise Apicrypt mail.  It hides nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace apicrypt_standin {

// Armours a message text from `sender` to `recipient`.
std::string armourText(const std::string &plain, const std::string &sender, const std::string &recipient);
// The text inside an armour, or nothing when there is none or it is damaged.
// Lines before the armour and CR LF or LF line ends are accepted.
std::optional<std::string> unarmourText(const std::string &armoured);

struct Attachment {
    std::string name;  // plain file name, no folder
    std::string data;
};

// One attachment entry; entries may be concatenated in one file.
std::string armourAttachment(const Attachment &a, const std::string &sender, const std::string &recipient);
// Every entry of the file, or nothing when none is found or one is damaged.
std::optional<std::vector<Attachment>> unarmourAttachments(const std::string &armoured);

// A name that is safe as a single file name inside a folder, or "" when none can be made.
std::string plainFileName(const std::string &name);

} // namespace apicrypt_standin
