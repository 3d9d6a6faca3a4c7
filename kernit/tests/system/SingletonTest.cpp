/*
 * Races eight threads for one slot, checks that they share a single object, then empties the slot
 * twice.
 */
#include "kernit/system/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class Counted {
public:
    static kernit::SingletonSlot<Counted> t_pSlot;
    static std::atomic<int> made;
    Counted() { ++made; }
    // Runs for stray objects too, so the slot is told which one is going.
    ~Counted() { t_pSlot.Forget(this); }
};

kernit::SingletonSlot<Counted> Counted::t_pSlot;
std::atomic<int> Counted::made{0};

TEST(SingletonSlot, MakesOneInstanceAcrossThreadsAndResetEmptiesTheSlot)
{
    // The counter is static and would carry over into a repeated run.
    Counted::made = 0;
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8, nullptr);
    // Each thread writes only its own element of the presized vector, so no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back(
            [&, i] { seen[i] = Counted::t_pSlot.Instance([] { return new Counted; }); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Counted::made, 1);
    for (Counted* p : seen)
        EXPECT_EQ(p, Counted::t_pSlot.GetInstance());

    // An object that is not the instance leaves the slot alone when it goes.
    delete new Counted;
    EXPECT_EQ(Counted::t_pSlot.GetInstance(), seen[0]);

    Counted::t_pSlot.ResetForTesting();
    EXPECT_EQ(Counted::t_pSlot.GetInstance(), nullptr);
    Counted::t_pSlot.ResetForTesting();
}

}  // namespace
