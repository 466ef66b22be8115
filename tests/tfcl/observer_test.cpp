/*
 * Exercises the link between a list and its observers with two small observers: one records its
 * calls, the other detaches from inside its own callback. The tests attach, raise events through
 * the list, then look at both ends of the link after a detach, a move to another list and the
 * destruction of either side.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tfcl/observer.hpp"

namespace {

class List : public Observable {
public:
    void removeAt(const void* position) { notifyObservers(Observer::elementRemoved, position); }
    void clear() { notifyObservers(Observer::listCleared, nullptr); }
};

class Recorder : public Observer {
public:
    void notify(int event, const void* position) override { calls.emplace_back(event, position); }
    std::vector<std::pair<int, const void*>> calls;
};

class SelfDetaching : public Observer {
public:
    void notify(int, const void*) override
    {
        // Takes this observer off the list while notifyObservers is still on its way through it.
        detach();
        ++count;
    }
    int count = 0;
};

} // namespace

TEST(Observer, AttachedObserversHearRemovalsInRegistrationOrder)
{
    List list;
    Recorder first;
    Recorder second;
    first.attach(list);
    second.attach(list);
    ASSERT_EQ(list.observers(), (std::vector<Observer*>{&first, &second}));

    int element = 0;
    list.removeAt(&element);
    list.clear();
    // The literals 0 and 1 pin the numbers of elementRemoved and listCleared.
    const std::vector<std::pair<int, const void*>> expected = {{0, &element}, {1, nullptr}};
    EXPECT_EQ(first.calls, expected);
    EXPECT_EQ(second.calls, expected);

    second.detach();
    EXPECT_EQ(second.observed(), nullptr);
    list.clear();
    EXPECT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(first.calls.size(), 3u);
}

TEST(Observer, AttachingElsewhereLeavesThePreviousList)
{
    List a;
    List b;
    Recorder r;
    r.attach(a);
    r.attach(b);
    EXPECT_TRUE(a.observers().empty());
    EXPECT_EQ(r.observed(), &b);
}

TEST(Observer, DestructionOnEitherSideLeavesNoDanglingPointer)
{
    Recorder r;
    {
        List list;
        r.attach(list);
    }
    EXPECT_EQ(r.observed(), nullptr);
    List list;
    {
        Recorder temporary;
        temporary.attach(list);
    }
    // The reverse of the case above: here the observer dies first and has to take itself off the
    // list.
    EXPECT_TRUE(list.observers().empty());
}

TEST(Observer, AnObserverMayDetachWhileNotified)
{
    List list;
    SelfDetaching leaving;
    Recorder staying;
    leaving.attach(list);
    staying.attach(list);
    list.clear();
    list.clear();
    EXPECT_EQ(leaving.count, 1);
    // Registered behind the one that left, it must still hear both clears.
    EXPECT_EQ(staying.calls.size(), 2u);
}
