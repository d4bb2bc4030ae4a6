/*
 * Holds text blocks in a chain owned from its head, with Tail as a plain pointer to the last node.
 * Each operation takes the meter unit's lock once, and nodes are allocated and freed outside it,
 * so the lock covers little more than relinking pointers.
 */
#include "BufQuery.h"

#include "MeterLock.h"

#include <QMutexLocker>

TBufQuery::~TBufQuery() {
    Clear();
}

void TBufQuery::Push(const QByteArray& text) {
    auto node = std::make_unique<TBufNode>();
    node->Text = text;
    QMutexLocker hold(&MeterUnitLock());
    TBufNode* added = node.get();
    if (Tail)
        Tail->Next = std::move(node);
    else
        Head = std::move(node);
    Tail = added;
    ++Size;
}

bool TBufQuery::Pop(QByteArray& text) {
    std::unique_ptr<TBufNode> node;
    {
        QMutexLocker hold(&MeterUnitLock());
        if (!Head)
            return false;
        node = std::move(Head);
        Head = std::move(node->Next);
        if (!Head)
            Tail = nullptr;
        --Size;
    }
    text = std::move(node->Text);
    return true;
}

void TBufQuery::Clear() {
    std::unique_ptr<TBufNode> nodes;
    {
        QMutexLocker hold(&MeterUnitLock());
        nodes = std::move(Head);
        Tail = nullptr;
        Size = 0;
    }
    // Nodes go one at a time, since destroying a long chain from its head would nest one
    // destructor call per block.
    while (nodes)
        nodes = std::move(nodes->Next);
}

std::int32_t TBufQuery::Count() const {
    QMutexLocker hold(&MeterUnitLock());
    return Size;
}
