#include "TestSecret.h"

#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char Mask = 0x5a;
constexpr int SecretLength = 24;
// Mappings larger than this are a sanitizer's shadow or reserve, not data
// the program wrote: reading them would take minutes.
constexpr unsigned long long MaxMapping = 1ULL << 30;
constexpr size_t Chunk = 1 << 20;

// Whether `data` holds the secret that `disguised` is (every byte XOR
// Mask). Compared byte by byte, never made clear: a clear copy in a buffer
// of the scan would be found by the scan itself.
bool Holds(const char* data, size_t size, const QByteArray& disguised) {
    const size_t n = static_cast<size_t>(disguised.size());
    if (n == 0 || size < n)
        return false;
    const int first = static_cast<unsigned char>(disguised[0] ^ Mask);
    for (const char* p = static_cast<const char*>(std::memchr(data, first, size - n + 1)); p;
         p = static_cast<const char*>(std::memchr(p + 1, first, size - n - (p - data)))) {
        size_t j = 1;
        while (j < n && static_cast<char>(p[j] ^ Mask) == disguised[static_cast<qsizetype>(j)])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

} // namespace

TTestSecret::TTestSecret() {
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    for (int i = 0; i < SecretLength; ++i)
        Disguised.append(static_cast<char>(
            letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))] ^ Mask));
}

QByteArray TTestSecret::Utf8() const {
    QByteArray clear(Disguised.size(), '\0');
    for (qsizetype i = 0; i < Disguised.size(); ++i)
        clear[i] = static_cast<char>(Disguised[i] ^ Mask);
    return clear;
}

QString TTestSecret::Text() const {
    QString clear(Disguised.size(), QChar());
    for (qsizetype i = 0; i < Disguised.size(); ++i)
        clear[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(Disguised[i] ^ Mask)));
    return clear;
}

bool TTestSecret::WriteFile(const QString& path) const {
    char line[SecretLength + 1];
    for (int i = 0; i < SecretLength; ++i)
        line[i] = static_cast<char>(Disguised[i] ^ Mask);
    line[SecretLength] = '\n';
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, line, sizeof(line)) == ssize_t(sizeof(line));
    if (fd >= 0)
        ::close(fd);
    std::memset(line, 0, sizeof(line));
    return written;
}

bool TTestSecret::LeftInMemory() const {
    // The UTF-16 form: each letter followed by a zero byte, disguised.
    QByteArray wide;
    for (const char c : Disguised)
        wide.append(c).append(Mask);
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (mem < 0 || !maps) {
        if (mem >= 0)
            ::close(mem);
        if (maps)
            std::fclose(maps);
        return true; // cannot tell: never say "nothing left"
    }
    std::vector<char> chunk(Chunk + static_cast<size_t>(wide.size()));
    bool found = false;
    unsigned long long from = 0;
    unsigned long long to = 0;
    char perms[5] = {};
    char line[512];
    while (!found && std::fgets(line, sizeof(line), maps)) {
        if (std::sscanf(line, "%llx-%llx %4s", &from, &to, perms) != 3)
            continue;
        if (perms[0] != 'r' || perms[1] != 'w' || to - from > MaxMapping)
            continue;
        size_t kept = 0; // the end of the last chunk, for a copy across two
        for (unsigned long long at = from; at < to && !found;) {
            const size_t want = static_cast<size_t>(std::min<unsigned long long>(Chunk, to - at));
            // The kernel reads: no sanitizer sees a freed byte being read.
            const ssize_t n = ::pread(mem, chunk.data() + kept, want, static_cast<off_t>(at));
            if (n <= 0)
                break;
            const size_t size = kept + static_cast<size_t>(n);
            found = Holds(chunk.data(), size, Disguised) || Holds(chunk.data(), size, wide);
            kept = std::min(size, static_cast<size_t>(wide.size()));
            std::memmove(chunk.data(), chunk.data() + size - kept, kept);
            at += static_cast<unsigned long long>(n);
        }
    }
    std::memset(chunk.data(), 0, chunk.size());
    std::fclose(maps);
    ::close(mem);
    return found;
}

void WipeTestCopy(QByteArray& bytes) {
    if (!bytes.isEmpty())
        std::memset(bytes.data(), 0, static_cast<size_t>(bytes.size()));
    bytes.clear();
}

void WipeTestCopy(QString& text) {
    if (!text.isEmpty())
        std::memset(static_cast<void*>(text.data()), 0,
                    static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
