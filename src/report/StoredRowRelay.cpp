#include "StoredRowRelay.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Enough rows that handing a batch over costs nothing beside them, few
// enough that the batches in flight stay small (a few hundred kilobytes).
constexpr std::size_t RowsPerBatch = 2048;
constexpr std::size_t BatchesInFlight = 4;

// Rows copied out of the statement, their texts in one block.
class TRowBatch {
public:
    void Add(const THistoryStoredRow& r) {
        TRow row{r.TestDateTime, r.Downloaded, r.Cholesterol, r.Control, r.Meal, {}};
        const THistoryStoredRow::TTexts texts = r.Texts();
        for (int i = 0; i < TextCount; ++i) {
            Bytes.insert(Bytes.end(), texts[i].begin(), texts[i].end());
            row.Ends[i] = Bytes.size();
        }
        Rows.push_back(row);
    }
    std::size_t Size() const { return Rows.size(); }
    bool Full() const { return Rows.size() >= RowsPerBatch; }
    void Clear() {
        Rows.clear();
        Bytes.clear();
    }
    // Views into the batch: valid until it changes.
    THistoryStoredRow Row(std::size_t i) const {
        const TRow& row = Rows[i];
        std::size_t from = i == 0 ? 0 : Rows[i - 1].Ends[TextCount - 1];
        THistoryStoredRow::TTexts texts;
        for (int t = 0; t < TextCount; ++t) {
            texts[t] =
                QByteArrayView(Bytes.data() + from, static_cast<qsizetype>(row.Ends[t] - from));
            from = row.Ends[t];
        }
        THistoryStoredRow r;
        r.TestDateTime = row.TestDateTime;
        r.Downloaded = row.Downloaded;
        r.Cholesterol = row.Cholesterol;
        r.Control = row.Control;
        r.Meal = row.Meal;
        r.SetTexts(texts);
        return r;
    }

private:
    static constexpr int TextCount = THistoryStoredRow::TextCount;
    struct TRow {
        TDateTime TestDateTime;
        TDateTime Downloaded;
        std::optional<double> Cholesterol;
        std::optional<double> Control;
        TMealRelation Meal;
        std::size_t Ends[TextCount]; // where each text ends in Bytes
    };
    std::vector<TRow> Rows;
    std::vector<char> Bytes;
};

// Full batches on their way to the consumer, and emptied ones on their way
// back, so the same few blocks serve the whole pass.
class TBatchQueue {
public:
    TBatchQueue() {
        for (std::size_t i = 0; i < BatchesInFlight; ++i)
            Empty.push_back(std::make_unique<TRowBatch>());
    }
    // An empty batch to fill; none once the consumer stopped.
    std::unique_ptr<TRowBatch> TakeEmpty() {
        std::unique_lock lock(Guard);
        Changed.wait(lock, [this] { return !Empty.empty() || Stopped; });
        if (Stopped)
            return nullptr;
        std::unique_ptr<TRowBatch> batch = std::move(Empty.front());
        Empty.pop_front();
        return batch;
    }
    void PutFull(std::unique_ptr<TRowBatch> batch) {
        std::lock_guard lock(Guard);
        Full.push_back(std::move(batch));
        Changed.notify_all();
    }
    // The next full batch; none once the reader is done and all are taken,
    // or when stopped.
    std::unique_ptr<TRowBatch> TakeFull() {
        std::unique_lock lock(Guard);
        Changed.wait(lock, [this] { return !Full.empty() || Done || Stopped; });
        if (Stopped || Full.empty())
            return nullptr;
        std::unique_ptr<TRowBatch> batch = std::move(Full.front());
        Full.pop_front();
        return batch;
    }
    void PutEmpty(std::unique_ptr<TRowBatch> batch) {
        batch->Clear();
        std::lock_guard lock(Guard);
        Empty.push_back(std::move(batch));
        Changed.notify_all();
    }
    void Finish() {
        std::lock_guard lock(Guard);
        Done = true;
        Changed.notify_all();
    }
    void Stop() {
        std::lock_guard lock(Guard);
        Stopped = true;
        Changed.notify_all();
    }
    bool WasStopped() {
        std::lock_guard lock(Guard);
        return Stopped;
    }

private:
    std::mutex Guard;
    std::condition_variable Changed;
    std::deque<std::unique_ptr<TRowBatch>> Empty;
    std::deque<std::unique_ptr<TRowBatch>> Full;
    bool Done = false;
    bool Stopped = false;
};

} // namespace

bool RelayRows(const THistoryStoredSource& rows, const THistoryStoredVisitor& consume,
               const std::function<void()>& handed) {
    TBatchQueue queue;
    std::exception_ptr consumerError;
    std::thread consumer([&] {
        try {
            while (std::unique_ptr<TRowBatch> batch = queue.TakeFull()) {
                for (std::size_t i = 0; i < batch->Size(); ++i)
                    if (!consume(batch->Row(i))) {
                        queue.Stop();
                        return;
                    }
                queue.PutEmpty(std::move(batch));
            }
        } catch (...) {
            consumerError = std::current_exception();
            queue.Stop();
        }
    });
    // However the reading ends, the consumer ends before this does.
    struct TJoin {
        TBatchQueue& Queue;
        std::thread& Consumer;
        ~TJoin() {
            if (Consumer.joinable()) {
                Queue.Stop();
                Consumer.join();
            }
        }
    } join{queue, consumer};

    std::unique_ptr<TRowBatch> batch = queue.TakeEmpty();
    bool read = batch && rows([&](const THistoryStoredRow& r) {
                    batch->Add(r);
                    if (!batch->Full())
                        return true;
                    queue.PutFull(std::move(batch));
                    if (handed)
                        handed();
                    batch = queue.TakeEmpty();
                    return batch != nullptr;
                });
    if (batch && batch->Size() > 0) {
        queue.PutFull(std::move(batch));
        if (handed)
            handed();
    }
    queue.Finish();
    consumer.join();
    if (consumerError)
        std::rethrow_exception(consumerError);
    return read && !queue.WasStopped();
}
