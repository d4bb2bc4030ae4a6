#pragma once

// The packed row of a result set and the text conversions its fields and
// its loader share. Private to the result set's own files.

#include "ResultSet.h"

#include "Exception.h"

#include <QLocale>
#include <cstring>

// A row keeps its values packed: one 64-bit word and one kind byte per
// stored field, and all its texts in one string, so a set of a hundred
// thousand rows stays small.
class TResultSet::TRow {
public:
    enum TKind : quint8 { Unassigned = 0, Null, Integer, Float, Text };

    explicit TRow(int fieldCount)
        : Count(fieldCount),
          Data(new quint64[static_cast<size_t>(fieldCount + (fieldCount + 7) / 8)]()) {}
    TRow(TRow&&) noexcept = default;
    TRow& operator=(TRow&&) noexcept = default;

    TKind Kind(int slot) const { return static_cast<TKind>(Kinds()[slot]); }
    bool IsNull(int slot) const { return Kind(slot) <= Null; }
    bool Assigned(int slot) const { return Kind(slot) != Unassigned; }
    qint64 IntegerAt(int slot) const {
        qint64 v;
        std::memcpy(&v, &Data[static_cast<size_t>(slot)], sizeof v);
        return v;
    }
    double FloatAt(int slot) const {
        double v;
        std::memcpy(&v, &Data[static_cast<size_t>(slot)], sizeof v);
        return v;
    }
    QString TextAt(int slot) const {
        const quint64 word = Data[static_cast<size_t>(slot)];
        return Texts.mid(static_cast<qsizetype>(word >> 32),
                         static_cast<qsizetype>(word & 0xFFFFFFFFu));
    }

    void SetNull(int slot) { SetWord(slot, 0, Null); }
    void SetInteger(int slot, qint64 value) {
        quint64 word;
        std::memcpy(&word, &value, sizeof word);
        SetWord(slot, word, Integer);
    }
    void SetFloat(int slot, double value) {
        quint64 word;
        std::memcpy(&word, &value, sizeof word);
        SetWord(slot, word, Float);
    }
    void SetText(int slot, const QString& text) {
        const quint64 offset = static_cast<quint64>(Texts.size());
        Texts += text;
        SetWord(slot, (offset << 32) | static_cast<quint32>(text.size()), Text);
    }
    // Drops text left behind by values that were replaced.
    void Compact() {
        QString packed;
        for (int slot = 0; slot < Count; ++slot)
            if (Kind(slot) == Text)
                packed += TextAt(slot);
        qsizetype offset = 0;
        for (int slot = 0; slot < Count; ++slot) {
            if (Kind(slot) != Text)
                continue;
            const quint64 length = Data[static_cast<size_t>(slot)] & 0xFFFFFFFFu;
            Data[static_cast<size_t>(slot)] = (static_cast<quint64>(offset) << 32) | length;
            offset += static_cast<qsizetype>(length);
        }
        Texts = packed;
        Texts.squeeze();
    }
    void Squeeze() { Texts.squeeze(); }

    bool Pending = false;

private:
    quint8* Kinds() const { return reinterpret_cast<quint8*>(Data.get() + Count); }
    void SetWord(int slot, quint64 word, TKind kind) {
        Data[static_cast<size_t>(slot)] = word;
        Kinds()[slot] = kind;
    }
    int Count;
    std::unique_ptr<quint64[]> Data;
    QString Texts;
};

namespace ResultSetText {

bool TryTextToInteger(const QString& text, qint64& value);
bool TryTextToFloat(const QString& text, double& value);
QString FloatText(double value);
Exception NotInteger(const QString& text);
Exception NotFloat(const QString& text);
Exception NotDateTime(const QString& text);

} // namespace ResultSetText
