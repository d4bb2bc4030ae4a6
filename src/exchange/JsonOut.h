#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

// JSON written as it is built, a block at a time, so a large document never
// sits in memory whole. The caller lays out the structure; this class gets
// the texts and numbers right: UTF-8, every character JSON must escape
// escaped, numbers in their shortest form that reads back the same.
class TJsonOut {
public:
    // Receives each block; false stops the writing (nothing more is handed).
    using TSink = std::function<bool(const char*, qsizetype)>;
    explicit TJsonOut(TSink sink);

    TJsonOut& Raw(const char* text);
    TJsonOut& Raw(QByteArrayView bytes);
    // A JSON string with its quotes.
    TJsonOut& String(QStringView text);
    TJsonOut& String(const char* latin1);
    TJsonOut& Utf8String(QByteArrayView utf8);
    // "name":
    TJsonOut& Key(const char* name);
    // "name":"text",  -- a member with a text value and a comma after it.
    TJsonOut& Member(const char* name, QStringView text);
    TJsonOut& Utf8Member(const char* name, QByteArrayView utf8);
    // A finite number; digits only, never an exponent for the sizes met.
    TJsonOut& Number(double value);

    // Hands what is waiting to the sink; false once the sink failed.
    bool Flush();
    bool Good() const { return Ok; }

private:
    void Reserve(qsizetype n);
    TSink Sink;
    QByteArray Buffer;
    bool Ok = true;
};

// A finite number in its shortest form that reads back the same, with "."
// and in plain digits for the sizes met ("5.2", "200"); "0" for any other.
QByteArray ShortestDecimal(double value);

// The text as a FHIR string may hold it: trimmed, and every blank other than
// space, tab, CR and LF (which the format's string pattern refuses) made a
// space. Empty when nothing is left: FHIR has no empty strings.
QString FhirString(QStringView text);
