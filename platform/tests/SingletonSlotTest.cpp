#include "platform/SingletonSlot.h"

#include <gtest/gtest.h>

namespace {

// An object its owner makes and ends, like the program's application object.
class Owned {
public:
    static platform::SingletonSlot<Owned> t_pSlot;
    Owned() { t_pSlot.Adopt(this); }
    ~Owned() { t_pSlot.Forget(this); }
};

platform::SingletonSlot<Owned> Owned::t_pSlot;

TEST(SingletonSlot, AdoptedObjectIsTheInstanceUntilItsOwnerEndsIt)
{
    {
        Owned first;
        EXPECT_EQ(Owned::t_pSlot.GetInstance(), &first);
        // Instance makes nothing while an adopted object is there.
        EXPECT_EQ(Owned::t_pSlot.Instance([]() -> Owned* { return nullptr; }), &first);
        {
            Owned second;
            EXPECT_EQ(Owned::t_pSlot.GetInstance(), &second);
        }
        // The later object's end empties the slot; the first is not named again.
        EXPECT_EQ(Owned::t_pSlot.GetInstance(), nullptr);
    }
    EXPECT_EQ(Owned::t_pSlot.GetInstance(), nullptr);
}

}  // namespace
