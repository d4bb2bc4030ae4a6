/*
 * Splits CSV bytes from a device into records with a small state machine that holds one block at a
 * time. Fill replaces the block and feeds its bytes to the digest, DetectSeparator looks at the
 * first line without using it up, and Next walks the bytes until a record ends. The block, the
 * position in it, the line number and a pending line feed carry over between calls, so a record
 * may span blocks.
 */
#include "CsvRecords.h"

#include <QIODevice>
#include <algorithm>

namespace {

constexpr qint64 BlockBytes = 64 * 1024;

} // namespace

TCsvRecords::TCsvRecords(QIODevice& in) : In(in) {}

// Overwrites Block, so it may run only before the first read or once Pos has reached the end;
// unread bytes would be lost.
bool TCsvRecords::Fill() {
    if (AtEnd)
        return false;
    Block.resize(BlockBytes);
    qint64 n = In.read(Block.data(), BlockBytes);
    // The byte-order mark is looked for in the first block: a device that
    // hands out a byte or two at a time must not hide it.
    while (!Started && n > 0 && n < 3) {
        const qint64 more = In.read(Block.data() + n, BlockBytes - n);
        if (more <= 0)
            break;
        n += more;
    }
    if (n <= 0) {
        // Zero bytes is the normal end and a negative count an error; either way AtEnd keeps the
        // device from being read again.
        Failed = n < 0;
        AtEnd = true;
        Block.clear();
        Pos = 0;
        return false;
    }
    Block.resize(n);
    Pos = 0;
    // Hashed before the byte-order mark is stepped over, so the digest covers it too.
    Hash.addData(QByteArrayView(Block));
    if (!Started) {
        Started = true;
        if (Block.startsWith("\xEF\xBB\xBF"))
            Pos = 3;
    }
    return true;
}

// Pos stays put, so Next still finds the first line. Only the block in hand is searched. A doubled
// quote flips the flag twice and changes nothing. A line a;b;c,d has two semicolons to one comma
// and gives ";", while a tie gives ",".
char TCsvRecords::DetectSeparator() {
    if (!Started)
        Fill();
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (qsizetype i = Pos; i < Block.size(); ++i) {
        const char c = Block[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    Separator = semicolons > commas ? ';' : ',';
    return Separator;
}

bool TCsvRecords::Next(TRecord& record) {
    enum class TState { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    record.TooLong = false;
    record.UnclosedQuote = false;
    record.HasNul = false;
    qsizetype bytes = 0;
    bool content = false; // a separator or a byte of a field was met
    TState state = TState::FieldStart;
    // The fields' buffers of the record before are filled again: a new
    // buffer for every field of every row was a third of reading a file.
    std::vector<QByteArray>& fields = record.Fields;
    std::size_t count = 0;
    QByteArray field;

    // The swap leaves the old buffer in field, and resize(0) empties it for reuse. Fields past
    // MaxFields are dropped, but the record is still read to its end.
    const auto endField = [&] {
        if (count < static_cast<std::size_t>(MaxFields)) {
            if (count < fields.size())
                fields[count].swap(field);
            else
                fields.push_back(std::move(field));
            ++count;
        } else {
            record.TooLong = true;
        }
        field.resize(0);
    };
    // Cuts off what a longer record left behind: after 13 fields, a row of 5 would otherwise keep
    // 8 stale ones.
    const auto finish = [&] { fields.resize(count); };
    const auto put = [&](char c) {
        content = true;
        if (c == '\0') {
            record.HasNul = true;
            return;
        }
        if (bytes >= MaxRecordBytes) {
            record.TooLong = true;
            return;
        }
        ++bytes;
        field.append(c);
    };

    for (;;) {
        // A block may hold nothing past the byte-order mark.
        bool more = true;
        while (more && Pos >= Block.size())
            more = Fill();
        if (!more)
            break;
        if (state == TState::Unquoted || state == TState::Quoted) {
            // The plain bytes of a field in one go.
            const bool quoted = state == TState::Quoted;
            const char* data = Block.constData();
            qsizetype end = Pos;
            while (end < Block.size()) {
                const char c = data[end];
                if (c == '\0' || c == '\n' || (quoted ? c == '"' : (c == Separator || c == '\r')))
                    break;
                ++end;
            }
            if (end > Pos) {
                // With 65,530 bytes taken and 10 waiting, room is 6: six are kept, the record is
                // marked TooLong, and Pos still passes all ten.
                const qsizetype room = std::max<qsizetype>(0, MaxRecordBytes - bytes);
                const qsizetype take = std::min(room, end - Pos);
                field.append(data + Pos, take);
                bytes += take;
                record.TooLong = record.TooLong || take < end - Pos;
                Pos = end;
                continue;
            }
        }
        const char c = Block[Pos++];
        // The LF of a CR LF may arrive in a later block or call, so the flag outlives both;
        // swallowing it here keeps one line end from counting twice.
        if (SkipLineFeed) {
            SkipLineFeed = false;
            if (c == '\n')
                continue;
        }
        if (!content && state == TState::FieldStart && count == 0)
            record.Line = LineNumber;
        const bool lineEnd = c == '\n' || c == '\r';
        if (lineEnd && !(state == TState::Quoted))
            ++LineNumber;
        switch (state) {
        case TState::FieldStart:
        case TState::Unquoted:
            if (c == Separator) {
                content = true;
                endField();
                state = TState::FieldStart;
            } else if (lineEnd) {
                SkipLineFeed = c == '\r';
                if (!content && count == 0)
                    continue; // a blank line
                endField();
                finish();
                return true;
            } else if (c == '"' && state == TState::FieldStart) {
                content = true;
                state = TState::Quoted;
            } else {
                put(c);
                state = TState::Unquoted;
            }
            break;
        case TState::Quoted:
            if (c == '"') {
                state = TState::QuoteInQuoted;
            } else {
                if (c == '\n')
                    ++LineNumber;
                put(c);
            }
            break;
        case TState::QuoteInQuoted:
            if (c == '"') {
                put('"');
                state = TState::Quoted;
            } else if (c == Separator) {
                endField();
                state = TState::FieldStart;
            } else if (lineEnd) {
                SkipLineFeed = c == '\r';
                endField();
                finish();
                return true;
            } else {
                // Text after a closing quote is joined on: "ab"c gives abc, and later quotes in
                // that field are ordinary characters.
                put(c);
                state = TState::Unquoted;
            }
            break;
        }
    }
    // Input that stops without a line end still yields its last record; if it stops right after a
    // separator, that record ends in an empty field.
    if (!content && count == 0) {
        finish();
        return false;
    }
    record.UnclosedQuote = state == TState::Quoted;
    endField();
    finish();
    return true;
}
