// Messages per second posted from one message thread to an object on another, beside the same
// hand-over through a plain mutex and condition-variable queue between two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "support/BenchSupport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using BenchSupport::StartUpOnce;
using BenchSupport::Counter;

class Sink : public iCore::MsgObject {
public:
    Sink(iCore::MsgThread& thread, Counter& counter) : MsgObject(thread, OwnedByThread), m_counter(counter) {}
    void Deliver() { m_counter.Add(); }

private:
    Counter& m_counter;
};

iCore::ThreadRunnerFuncProfile Profile(const char* name)
{
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = name;
    return profile;
}

// Each iteration: the producer thread posts a batch to the sink's thread; the driver waits until
// the last message has run.
void BM_MsgThreadPost(benchmark::State& state)
{
    StartUpOnce();
    const std::int64_t batch = state.range(0);
    Counter counter;
    Sink* sink = nullptr;
    iCore::ThreadRunnerFunc consumer(Profile("BenchSink"),
                                     [&](iCore::MsgThread& thread) { sink = new Sink(thread, counter); });
    iCore::MsgThread* producer = nullptr;
    iCore::ThreadRunnerFunc producerRunner(Profile("BenchSource"), [&](iCore::MsgThread& t) { producer = &t; });

    std::int64_t delivered = 0;
    for (auto _ : state) {
        iCore::MsgThreadFn(*producer, [sink, batch] {
            for (std::int64_t k = 0; k < batch; ++k)
                sink->PostLambda([sink] { sink->Deliver(); });
        });
        delivered += batch;
        counter.WaitFor(delivered);
    }
    state.SetItemsProcessed(delivered);
}

// The same hand-over: a producer thread pushes functions into a locked queue, a consumer thread
// takes and runs them.
class PlainQueue {
public:
    void Put(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(fn));
        }
        m_cond.notify_one();
    }
    std::function<void()> Take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return !m_queue.empty(); });
        std::function<void()> fn = std::move(m_queue.front());
        m_queue.pop_front();
        return fn;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_queue;
};

void BM_PlainQueuePost(benchmark::State& state)
{
    const std::int64_t batch = state.range(0);
    Counter counter;
    PlainQueue toConsumer;
    PlainQueue toProducer;
    bool consumerStop = false;  // each written and read on its own thread only
    bool producerStop = false;
    std::thread consumer([&] {
        while (!consumerStop)
            toConsumer.Take()();
    });
    std::thread producer([&] {
        while (!producerStop)
            toProducer.Take()();
    });

    std::int64_t delivered = 0;
    for (auto _ : state) {
        toProducer.Put([&, batch] {
            for (std::int64_t k = 0; k < batch; ++k)
                toConsumer.Put([&] { counter.Add(); });
        });
        delivered += batch;
        counter.WaitFor(delivered);
    }
    toProducer.Put([&] { producerStop = true; });
    toConsumer.Put([&] { consumerStop = true; });
    producer.join();
    consumer.join();
    state.SetItemsProcessed(delivered);
}

BENCHMARK(BM_MsgThreadPost)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_PlainQueuePost)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace
