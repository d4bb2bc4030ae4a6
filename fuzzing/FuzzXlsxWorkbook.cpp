// The workbook template reader on any file, followed by what the export
// does with a template: find the sheet, fill and align a few cells, save.
// Any failure must arrive as an Exception; a workbook that was saved must
// open again and hold what was written.
//
// Inputs are zip packages whose parts are checked by CRC, so byte flips
// alone rarely get past the package. The custom mutator therefore mostly
// unpacks the input, mutates one part and packs it again (stored, so the
// next byte-level mutation still reaches the XML); now and then it mutates
// the raw bytes to keep the package reader itself under test.

#include "Exception.h"
#include "XlsxWorkbook.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zip.h>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const QString Name = QStringLiteral("fuzz.xlsx");

void Exercise(const QByteArray& bytes) {
    std::unique_ptr<TXlsxWorkbook> workbook;
    try {
        workbook = TXlsxWorkbook::FromBytes(bytes, Name);
    } catch (const Exception&) {
        return;
    }
    (void)workbook->SheetNames();
    int sheet = workbook->FindWorksheet(QStringLiteral("Sheet1"));
    if (sheet < 0)
        sheet = workbook->ActiveSheet();
    QByteArray saved;
    try {
        workbook->ActivateSheet(sheet);
        (void)workbook->CellText(1, 1);
        (void)workbook->CellHorizontalAlignment(1, 1);
        workbook->SetCellText(2, 1, QStringLiteral("42"));
        workbook->SetCellText(2, 2, QStringLiteral("5.2 mmol/L"));
        workbook->SetCellHorizontalAlignment(2, 2, "center");
        workbook->SetCellText(1, 1, QString());
        saved = workbook->ToBytes();
    } catch (const Exception&) {
        return;
    }

    std::unique_ptr<TXlsxWorkbook> reopened = TXlsxWorkbook::FromBytes(saved, Name);
    reopened->ActivateSheet(sheet);
    Check(reopened->CellText(2, 1) == QLatin1String("42"));
    Check(reopened->CellText(2, 2) == QLatin1String("5.2 mmol/L"));
    Check(reopened->CellHorizontalAlignment(2, 2) == QLatin1String("center"));
    Check(reopened->CellText(1, 1).isEmpty());
}

struct TPart {
    std::string Name;
    std::vector<std::uint8_t> Data;
};

// The parts of a zip package; empty when it is none (or too big to bother).
std::vector<TPart> Unpack(const std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    std::vector<TPart> parts;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return parts;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::size_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            (total += stat.size) > maxSize) {
            parts.clear();
            break;
        }
        TPart part{stat.name, std::vector<std::uint8_t>(stat.size)};
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        const bool read = file && zip_fread(file, part.Data.data(), stat.size) ==
                                      static_cast<zip_int64_t>(stat.size);
        if (file)
            zip_fclose(file);
        if (!read) {
            parts.clear();
            break;
        }
        parts.push_back(std::move(part));
    }
    zip_discard(archive);
    return parts;
}

// The parts as a zip package with every part stored; empty on failure.
std::vector<std::uint8_t> Pack(const std::vector<TPart>& parts) {
    std::vector<std::uint8_t> bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(buffer);
        return bytes;
    }
    // Closing the archive releases the buffer; one more reference keeps
    // the written bytes readable.
    zip_source_keep(buffer);
    bool ok = true;
    for (const TPart& part : parts) {
        zip_source_t* data = zip_source_buffer(archive, part.Data.data(), part.Data.size(), 0);
        const zip_int64_t index =
            data ? zip_file_add(archive, part.Name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(data);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return bytes;
    }
    if (zip_source_open(buffer) == 0) {
        std::uint8_t chunk[4096];
        for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Exercise(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    constexpr unsigned RawOneIn = 8;
    std::vector<TPart> parts;
    if (random() % RawOneIn != 0)
        parts = Unpack(data, size, maxSize);
    if (parts.empty())
        return LLVMFuzzerMutate(data, size, maxSize);

    TPart& part = parts[random() % parts.size()];
    const std::size_t room = maxSize > size ? maxSize - size : 0;
    const std::size_t partSize = part.Data.size();
    part.Data.resize(partSize + room + 1);
    part.Data.resize(LLVMFuzzerMutate(part.Data.data(), partSize, part.Data.size()));
    const std::vector<std::uint8_t> packed = Pack(parts);
    if (packed.empty() || packed.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, packed.data(), packed.size());
    return packed.size();
}
