/*
 * Unpacks a zip archive into a list of named byte blocks and packs such a list again, using libzip
 * on memory buffers. FromBytes() checks the claimed sizes of each entry before reading its data,
 * and a failure at any entry abandons the whole package. Edits between reading and writing touch
 * only the list, which keeps its order, so ToBytes() writes entries in the order they were read,
 * with new ones last. Lookups go through Find(), a linear search that ignores case.
 */
#include "XlsxPackage.h"

#include "Exception.h"

#include <memory>
#include <zip.h>

namespace {

constexpr zip_uint32_t FastDeflateLevel = 1;

struct TZipCloser {
    // Discarding closes the archive without writing; it suits the read-only archive in
    // FromBytes().
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct TZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct TSourceFreer {
    // Drops one reference; the source is destroyed when its last reference goes.
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

QString ZipErrorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

// Reads exactly `size` bytes, the length the zip directory gives, and throws if the data ends
// early, runs longer or fails its checksum. An empty part skips the loop but still gets the final
// read.
QByteArray ReadEntry(zip_t* archive, zip_uint64_t index, qint64 size) {
    std::unique_ptr<zip_file_t, TZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw Exception(QStringLiteral("a part cannot be read (%1)")
                            .arg(QString::fromUtf8(zip_strerror(archive))));
    QByteArray data;
    data.resize(size);
    qint64 done = 0;
    // One zip_fread may return fewer bytes than asked for, so reading goes on from `done` until
    // the part is full or the data ends.
    while (done < size) {
        const zip_int64_t got = zip_fread(file.get(), data.data() + done, size - done);
        if (got < 0)
            throw Exception(QStringLiteral("a part is damaged (%1)")
                                .arg(QString::fromUtf8(zip_file_strerror(file.get()))));
        if (got == 0)
            break;
        done += got;
    }
    if (done != size)
        throw Exception(QStringLiteral("a part is shorter than the package says"));
    // One more read reaches the end, where the library checks the part's CRC.
    char probe = 0;
    const zip_int64_t more = zip_fread(file.get(), &probe, 1);
    if (more != 0)
        throw Exception(QStringLiteral("a part is damaged"));
    return data;
}

} // namespace

TXlsxPackage TXlsxPackage::FromBytes(const QByteArray& bytes) {
    // The zip library takes no bytes at all for an empty archive.
    if (bytes.isEmpty())
        throw Exception(QStringLiteral("the file is empty"));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells the library not to free the memory: it reads straight from `bytes`, which must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    if (!source) {
        const QString reason = ZipErrorText(&error);
        zip_error_fini(&error);
        throw Exception(reason);
    }
    std::unique_ptr<zip_t, TZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // The archive owns the source only once it has opened; after a failure the source is still
        // ours to free.
        zip_source_free(source);
        zip_error_fini(&error);
        throw Exception(QStringLiteral("it is not a zip file"));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > MaxParts)
        throw Exception(QStringLiteral("it holds too many parts"));
    TXlsxPackage package;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw Exception(QStringLiteral("a part cannot be read"));
        TEntry entry;
        entry.Name = QString::fromUtf8(stat.name);
        // Names differing only in case count as repeated, because Find() could reach only the
        // first of them.
        if (entry.Name.isEmpty() || package.Find(entry.Name))
            throw Exception(QStringLiteral("a part name is empty or repeated"));
        // The single-part limit is tested first, so the cast and the sum cannot overflow. The
        // running total is checked before this part's memory is allocated.
        if (stat.size > static_cast<zip_uint64_t>(MaxPartSize) ||
            (total += static_cast<qint64>(stat.size)) > MaxTotalSize)
            throw Exception(QStringLiteral("it is too large"));
        // Deflate shrinks by little more than a thousand to one; a part that
        // claims more is damaged or built to exhaust memory.
        constexpr zip_uint64_t MaxRatio = 1100;
        constexpr zip_uint64_t SmallPart = 4096;
        // A part of 1,100,000 bytes gives 1,000 after the division, so it needs at least 1,000
        // compressed bytes; 999 is refused. Parts up to 4096 bytes are exempt.
        if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.size > SmallPart &&
            stat.size / MaxRatio > stat.comp_size)
            throw Exception(QStringLiteral("a part claims an impossible size"));
        // Zip marks a folder by a trailing slash. It is kept as an entry without data so that it
        // is written back in its place.
        entry.Folder = entry.Name.endsWith(u'/');
        if (!entry.Folder)
            entry.Data = ReadEntry(archive.get(), i, static_cast<qint64>(stat.size));
        package.Entries.push_back(std::move(entry));
    }
    return package;
}

// Builds the archive in a growing memory buffer, then reads that buffer back. The entries lend
// their bytes to the library, so they must stay unchanged until zip_close() returns.
QByteArray TXlsxPackage::ToBytes() const {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, TSourceFreer> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        const QString reason = ZipErrorText(&error);
        zip_error_fini(&error);
        throw Exception(reason);
    }
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        const QString reason = ZipErrorText(&error);
        zip_error_fini(&error);
        throw Exception(reason);
    }
    zip_error_fini(&error);
    // The archive takes the buffer over and frees it when closed; keep a
    // reference so the written bytes can be read afterwards.
    zip_source_keep(buffer.get());
    // Copies the error text before discarding, since the text belongs to the archive. The archive
    // is gone afterwards, so the result must be thrown at once and the archive not used again.
    auto fail = [archive](const QString& what) {
        const QString reason = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return Exception(what + QStringLiteral(" (") + reason + u')');
    };
    for (const TEntry& entry : Entries) {
        const QByteArray name = entry.Name.toUtf8();
        if (entry.Folder) {
            if (zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) < 0)
                throw fail(QStringLiteral("cannot add a folder to the package"));
            continue;
        }
        zip_source_t* data =
            zip_source_buffer(archive, entry.Data.constData(), entry.Data.size(), 0);
        if (!data)
            throw fail(QStringLiteral("cannot add a part to the package"));
        const zip_int64_t index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A successful zip_file_add() takes the source over; after a failure it must be freed
            // here.
            zip_source_free(data);
            throw fail(QStringLiteral("cannot add a part to the package"));
        }
        // The fastest level: a sheet of ten thousand rows deflates in a
        // third of the default level's time for a quarter more bytes.
        zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, FastDeflateLevel);
    }
    // The parts are read and deflated here, not when they were added. On failure the archive stays
    // open, so fail() can still take its error and discard it.
    if (zip_close(archive) != 0)
        throw fail(QStringLiteral("cannot write the package"));

    zip_source_t* written = buffer.get();
    if (zip_source_open(written) != 0)
        throw Exception(QStringLiteral("cannot read the written package"));
    QByteArray bytes;
    // Seeking to the end gives the size to allocate, then the buffer is read from the start. Any
    // failed or short step leaves `bytes` empty, which is reported after the source is closed.
    if (zip_source_seek(written, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(written);
        if (size > 0 && zip_source_seek(written, 0, SEEK_SET) == 0) {
            bytes.resize(size);
            if (zip_source_read(written, bytes.data(), size) != size)
                bytes.clear();
        }
    }
    zip_source_close(written);
    if (bytes.isEmpty())
        throw Exception(QStringLiteral("cannot read the written package"));
    return bytes;
}

// The pointer leads into Entries and is valid only until entries are added or removed.
const TXlsxPackage::TEntry* TXlsxPackage::Find(const QString& name) const {
    for (const TEntry& entry : Entries)
        if (entry.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

bool TXlsxPackage::Contains(const QString& name) const {
    const TEntry* entry = Find(name);
    return entry && !entry->Folder;
}

// A missing part, an empty part and a folder all give empty bytes; Contains() tells whether there
// is a part.
QByteArray TXlsxPackage::Part(const QString& name) const {
    const TEntry* entry = Find(name);
    return entry ? entry->Data : QByteArray();
}

void TXlsxPackage::SetPart(const QString& name, const QByteArray& data) {
    // A replaced entry keeps its place and the spelling of its stored name. The cast is allowed
    // because this method is not const and so owns a modifiable list.
    if (auto* entry = const_cast<TEntry*>(Find(name))) {
        entry->Data = data;
        entry->Folder = false;
        return;
    }
    Entries.push_back(TEntry{name, data, false});
}

void TXlsxPackage::RemovePart(const QString& name) {
    std::erase_if(Entries, [&name](const TEntry& entry) {
        return entry.Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QStringList TXlsxPackage::PartNames() const {
    QStringList names;
    for (const TEntry& entry : Entries)
        if (!entry.Folder)
            names << entry.Name;
    return names;
}
