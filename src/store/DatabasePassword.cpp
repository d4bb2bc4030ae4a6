/*
 * Finds the database password in a key file in the data folder, falling back to a built-in one
 * when there is no such file, and creates key files and random passwords for them. Reading opens
 * the file first, checks owner, mode and size on the open descriptor, then takes the first line as
 * UTF-8. Writing ends that line with a newline, which the reader strips again. Byte buffers that
 * held the password are wiped on the error paths as well, so a new exit between filling and wiping
 * needs its own wipe.
 */
#include "DatabasePassword.h"

#include "Exception.h"
#include "SecretWipe.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char DefaultPassword[] = "7315RQXbzyK";
// A key file holds one short line; anything larger is not one.
constexpr qsizetype MaxKeyFileSize = 1024;
// With the 57 characters GenerateDatabasePassword draws from, 24 of them give about 140 bits.
constexpr int GeneratedPasswordLength = 24;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor however the read ends.
struct TFd {
    int Fd;
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

QString KeyFilePath(const QString& dataFolder) {
    QString path = dataFolder;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QLatin1String(KeyFileName);
}

QString DatabasePassword(const QString& dataFolder) {
    const QString path = KeyFilePath(dataFolder);
    const QByteArray native = QFile::encodeName(path);
    TFd file{::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (file.Fd < 0) {
        // Only a missing file means the default. Any other failure raises, since falling back
        // would try the wrong password on a database that has its own.
        if (errno == ENOENT)
            return QString::fromLatin1(DefaultPassword);
        throw Exception(
            QStringLiteral("Cannot read the key file %1: %2").arg(path, SystemError(errno)));
    }
    // Asked of the descriptor, not the path, so the checks hold for the very file that is read
    // even if the name is given to another meanwhile.
    struct stat info = {};
    if (::fstat(file.Fd, &info) != 0)
        throw Exception(
            QStringLiteral("Cannot read the key file %1: %2").arg(path, SystemError(errno)));
    if (!S_ISREG(info.st_mode))
        throw Exception(QStringLiteral("The key file %1 is not a regular file").arg(path));
    if (info.st_uid != ::geteuid())
        throw Exception(QStringLiteral("The key file %1 does not belong to this user").arg(path));
    // Any group or other bit refuses the file: 0640 leaves 040 and raises, 0600 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw Exception(
            QStringLiteral("The key file %1 can be read by other users; allow its owner "
                           "alone to read it (chmod 600)")
                .arg(path));
    if (info.st_size > MaxKeyFileSize)
        throw Exception(QStringLiteral("The key file %1 holds no usable password").arg(path));

    // One byte over the limit, so a file that grew after the size check shows itself by a total of
    // 1025.
    QByteArray bytes(MaxKeyFileSize + 1, '\0');
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t n =
            ::read(file.Fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because the wipe may change errno before the message is built.
            const int error = errno;
            WipeSecret(bytes);
            throw Exception(
                QStringLiteral("Cannot read the key file %1: %2").arg(path, SystemError(error)));
        }
        if (n == 0)
            break;
        total += n;
    }
    // Without a newline the whole content is the line. For "abc\r\n" the newline is at 4 and the
    // carriage return before it goes too, leaving an end of 3.
    qsizetype end = bytes.indexOf('\n');
    if (end < 0 || end > total)
        end = total;
    if (end > 0 && bytes[end - 1] == '\r')
        --end;
    bool usable = end > 0 && total <= MaxKeyFileSize;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and fail
    // as control characters.
    for (qsizetype i = 0; usable && i < end; ++i)
        if (static_cast<unsigned char>(bytes[i]) < 0x20 || bytes[i] == 0x7F)
            usable = false;
    QString password = usable ? QString::fromUtf8(bytes.constData(), end) : QString();
    WipeSecret(bytes);
    // Bytes that are not valid UTF-8 decode to the replacement character; accepting them would
    // yield a password other than the one in the file.
    if (password.isEmpty() || password.contains(QChar::ReplacementCharacter)) {
        WipeSecret(password);
        throw Exception(QStringLiteral("The key file %1 holds no usable password").arg(path));
    }
    return password;
}

QByteArray DatabaseKey(const QString& dataFolder) {
    QString password = DatabasePassword(dataFolder);
    // Wipes the QString after the returned bytes have been encoded from it.
    const TWipeOnExit wipe(password);
    return password.toUtf8();
}

void WriteKeyFile(const QString& dataFolder, const QString& password) {
    const QString path = KeyFilePath(dataFolder);
    // Tested before the file is created, so an empty password leaves nothing behind.
    if (password.isEmpty())
        throw Exception(QStringLiteral("The password for %1 is empty").arg(path));
    const QByteArray native = QFile::encodeName(path);
    TFd file{
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.Fd < 0)
        throw Exception(
            QStringLiteral("Cannot create the key file %1: %2").arg(path, SystemError(errno)));
    // The umask may only take bits away; set the mode exactly all the same.
    ::fchmod(file.Fd, S_IRUSR | S_IWUSR);
    // Encoded into one buffer of its final size, line end and all: a
    // joined copy would leave the encoded one behind unwiped.
    QByteArray bytes(password.size() * 3 + 1, Qt::Uninitialized);
    // The buffer allows three bytes per UTF-16 unit, the most UTF-8 needs (a surrogate pair takes
    // four for two), and one for the newline. "Ab" gets 7 bytes and is cut to 3.
    QStringEncoder utf8(QStringEncoder::Utf8);
    char* end = utf8.appendToBuffer(bytes.data(), password);
    *end++ = '\n';
    bytes.truncate(end - bytes.constData());
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file.Fd, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // The unfinished file is removed: it could be read as a shorter password, and O_EXCL would
        // refuse the next attempt.
        if (n <= 0) {
            const int error = errno;
            WipeSecret(bytes);
            ::unlink(native.constData());
            throw Exception(
                QStringLiteral("Cannot write the key file %1: %2").arg(path, SystemError(error)));
        }
        written += n;
    }
    WipeSecret(bytes);
    if (::fsync(file.Fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw Exception(
            QStringLiteral("Cannot write the key file %1: %2").arg(path, SystemError(error)));
    }
}

QString GenerateDatabasePassword() {
    // Leaves out I, O, l, 0 and 1, which are easily mistaken for one another. The size drops the
    // terminating zero, so the index runs from 0 to 56.
    static constexpr char Alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    constexpr quint32 AlphabetSize = sizeof(Alphabet) - 1;
    QString password;
    // Its whole size at once: growing would leave the shorter copies behind.
    password.reserve(GeneratedPasswordLength);
    for (int i = 0; i < GeneratedPasswordLength; ++i)
        password += QLatin1Char(Alphabet[QRandomGenerator::system()->bounded(AlphabetSize)]);
    return password;
}
