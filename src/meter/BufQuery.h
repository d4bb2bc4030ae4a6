#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

struct TBufNode {
    QByteArray Text;
    std::unique_ptr<TBufNode> Next;
};

// Received blocks waiting for the download thread: first in, first out.
// Every operation holds the meter unit's lock for its one step.
class TBufQuery {
public:
    TBufQuery() = default;
    ~TBufQuery();
    TBufQuery(const TBufQuery&) = delete;
    TBufQuery& operator=(const TBufQuery&) = delete;

    void Push(const QByteArray& text);
    // False on an empty queue, the out text untouched.
    bool Pop(QByteArray& text);
    void Clear();
    std::int32_t Count() const;

private:
    std::unique_ptr<TBufNode> Head;
    TBufNode* Tail = nullptr;
    std::int32_t Size = 0;
};
