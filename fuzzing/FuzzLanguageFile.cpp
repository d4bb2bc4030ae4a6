// The language-file reader on any file. A file that qualifies has a
// non-zero language id, and its header reads the same whether or not the
// translation table is read along.

#include "FuzzInputFile.h"
#include "Translation.h"

#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool SameHeader(const TLanguageItem& a, const TLanguageItem& b) {
    return a.LanguageID == b.LanguageID && a.Abbreviation == b.Abbreviation &&
           a.LanguageName == b.LanguageName && a.TranslationAuthor == b.TranslationAuthor &&
           a.TranslationAuthorEmail == b.TranslationAuthorEmail && a.DefaultFont == b.DefaultFont &&
           a.FileName == b.FileName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzInput(data, size);
    TLanguageItem withTable;
    QHash<QString, QString> table;
    const bool qualifies = TLangFileStorage::ReadLanguageFile(path, withTable, &table);
    TLanguageItem headerOnly;
    Check(TLangFileStorage::ReadLanguageFile(path, headerOnly, nullptr) == qualifies);
    if (qualifies) {
        Check(withTable.LanguageID != 0);
        Check(SameHeader(withTable, headerOnly));
    } else {
        Check(table.isEmpty());
    }
    return 0;
}
