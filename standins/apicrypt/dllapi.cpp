#include "dllapi.h"

#include "Armour.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace apicrypt_standin;

namespace {

bool given(const char *s) { return s && *s; }

bool readFile(const char *path, std::string &out)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            ::close(fd);
            return false;
        }
        if (r == 0)
            break;
        out.append(buf, size_t(r));
    }
    ::close(fd);
    return true;
}

// Written owner-only: the outputs of decryption are medical data.
bool writeFile(const std::string &path, const std::string &data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t put = 0;
    while (put < data.size()) {
        const ssize_t w = ::write(fd, data.data() + put, data.size() - put);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        put += size_t(w);
    }
    return ::close(fd) == 0;
}

std::string baseName(const std::string &path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

int APICdecrypter3(const char *inFile, const char *outFile, const char *, int)
{
    if (!given(inFile) || !given(outFile))
        return BadArgument;
    std::string armoured;
    if (!readFile(inFile, armoured))
        return InputUnreadable;
    const auto plain = unarmourText(armoured);
    if (!plain)
        return NotArmoured;
    return writeFile(outFile, *plain) ? Ok : OutputUnwritable;
}

std::int16_t APIDecrypterPJ(const char *inFile, const char *outFolder, const char *, int)
{
    if (!given(inFile) || !given(outFolder))
        return BadArgument;
    std::string armoured;
    if (!readFile(inFile, armoured))
        return InputUnreadable;
    const auto attachments = unarmourAttachments(armoured);
    if (!attachments)
        return NotArmoured;
    std::string folder = outFolder;
    if (folder.back() != '/')
        folder += '/';
    int n = 0;
    for (const Attachment &a : *attachments) {
        std::string name = plainFileName(a.name);
        if (name.empty())
            name = "piece_jointe_" + std::to_string(++n);
        if (!writeFile(folder + name, a.data))
            return OutputUnwritable;
    }
    return Ok;
}

int APICcrypter3(const char *inFile, const char *outFile, const char *userId, const char *, const char *recipient,
                 const char *, const char *, int)
{
    if (!given(inFile) || !given(outFile) || !given(userId))
        return BadArgument;
    std::string plain;
    if (!readFile(inFile, plain))
        return InputUnreadable;
    return writeFile(outFile, armourText(plain, userId, recipient ? recipient : "")) ? Ok : OutputUnwritable;
}

int APICrypterPieceJointe2(const char *inFile, const char *outFile, const char *userId, const char *,
                           const char *recipientId, int, int)
{
    if (!given(inFile) || !given(outFile) || !given(userId))
        return BadArgument;
    Attachment a;
    a.name = baseName(inFile);
    if (!readFile(inFile, a.data))
        return InputUnreadable;
    return writeFile(outFile, armourAttachment(a, userId, recipientId ? recipientId : "")) ? Ok : OutputUnwritable;
}
