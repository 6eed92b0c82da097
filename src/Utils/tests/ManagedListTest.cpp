/*
 * Tests ManagedList, a pointer container whose constructor sets two flags: whether it deletes its
 * items, and whether null slots are allowed. Tracked objects log their destruction, so the tests
 * can see exactly which items are deleted and in what order by the destructor, DoDelete,
 * DeleteRange and Resize. A parameterised suite checks that index, range, null and empty-list
 * misuse fails with the stated assertion.
 */
#include "Utils/ManagedList.h"

#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Utils::ManagedList;

// Records its destruction in a log shared by the test.
class Tracked {
public:
    Tracked(int id, std::vector<int>& log) : m_id(id), m_log(log) {}
    ~Tracked() { m_log.push_back(m_id); }
    int Id() const { return m_id; }

private:
    int m_id;
    // The log is borrowed, so it must outlive every Tracked that writes to it.
    std::vector<int>& m_log;
};

TEST(ManagedList, OwningListDeletesInIndexOrderOnDestruction)
{
    std::vector<int> deleted;
    {
        // Owning, null slots not allowed. The destructor deletes items in index order, so the log
        // reads 0, 1, 2.
        ManagedList<Tracked> list(true, false);
        for (int i = 0; i < 3; ++i) {
            list.Add(new Tracked(i, deleted));
        }
        EXPECT_EQ(list.Size(), 3u);
        EXPECT_EQ(list.Front()->Id(), 0);
        EXPECT_EQ(list.Back()->Id(), 2);
        EXPECT_TRUE(deleted.empty());
    }
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2}));
}

TEST(ManagedList, NonOwningListDeletesNothing)
{
    std::vector<int> deleted;
    Tracked a(1, deleted);
    {
        // Not owning, so a stack object can be added. DoDelete with true only drops the slot, and
        // the object can be added again.
        ManagedList<Tracked> list(false, false);
        list.Add(&a);
        list.DoDelete(0, true);
        EXPECT_EQ(list.Size(), 0u);
        list.Add(&a);
    }
    EXPECT_TRUE(deleted.empty());
}

TEST(ManagedList, DoDeleteWithAndWithoutRemovingTheSlot)
{
    std::vector<int> deleted;
    ManagedList<Tracked> list(true, true);
    for (int i = 0; i < 3; ++i) {
        list.Add(new Tracked(i, deleted));
    }
    // Without slot removal the item is deleted and its slot set to null, which requires the second
    // flag. With removal on a null slot, only the slot goes and later items shift down.
    list.DoDelete(1, false);
    EXPECT_EQ(deleted, std::vector<int>{1});
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[1], nullptr);
    list.DoDelete(1, true);  // a null slot: nothing to delete
    EXPECT_EQ(deleted, std::vector<int>{1});
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_EQ(list[1]->Id(), 2);
}

TEST(ManagedList, DeleteRangeMovesLaterElementsDown)
{
    std::vector<int> deleted;
    ManagedList<Tracked> list(true, false);
    for (int i = 0; i < 5; ++i) {
        list.Add(new Tracked(i, deleted));
    }
    // The range is half-open: (1, 3) deletes items 1 and 2. An empty range (1, 1) deletes nothing.
    list.DeleteRange(1, 3);
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[0]->Id(), 0);
    EXPECT_EQ(list[1]->Id(), 3);
    EXPECT_EQ(list[2]->Id(), 4);

    list.DeleteRange(1, 1);
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(deleted.size(), 2u);
}

TEST(ManagedList, ResizeGrowsWithNullsAndShrinksByDeleting)
{
    std::vector<int> deleted;
    ManagedList<Tracked> list(true, true);
    list.Add(new Tracked(7, deleted));
    // Growing fills with nulls, which needs the second flag (see GrowWithoutNulls). Shrinking
    // deletes the items cut off, and resizing to the current size changes nothing.
    list.Resize(3);
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    list.Resize(3);
    list.Resize(0);
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(deleted, std::vector<int>{7});
    list.Resize(0);  // an empty list stays empty
}

using UtilsTest::ContractCase;

class ManagedListContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(ManagedListContractTest, FailsTheAssertion)
{
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

ManagedList<int>* TwoInts()
{
    // Owning, null slots not allowed, two items, so valid indexes are 0 and 1.
    auto* list = new ManagedList<int>(true, false);
    list->Add(new int(1));
    list->Add(new int(2));
    return list;
}

// The messages are the asserted expressions. DeleteRange(2, 2) fails even though the range is
// empty, because from must index an existing item.
INSTANTIATE_TEST_SUITE_P(
    Misuse, ManagedListContractTest,
    ::testing::Values(
        ContractCase{"IndexPastEnd", [] { (void)(*TwoInts())[2]; }, "index < m_list.size()"},
        ContractCase{"AddNull", [] { ManagedList<int>(true, false).Add(nullptr); }, "item != 0"},
        ContractCase{"GrowWithoutNulls", [] { TwoInts()->Resize(3); }, "m_allowNullItems"},
        ContractCase{"RangeFromAtEnd", [] { TwoInts()->DeleteRange(2, 2); }, "from < m_list.size()"},
        ContractCase{"RangeToPastEnd", [] { TwoInts()->DeleteRange(0, 3); }, "to <= m_list.size()"},
        ContractCase{"RangeReversed", [] { TwoInts()->DeleteRange(1, 0); }, "from <= to"},
        ContractCase{"DoDeletePastEnd", [] { TwoInts()->DoDelete(2, false); }, "IndexInRange(index)"},
        ContractCase{"FrontOfEmpty", [] { (void)ManagedList<int>(true, true).Front(); }, "!m_list.empty()"},
        ContractCase{"BackOfEmpty", [] { (void)ManagedList<int>(true, true).Back(); }, "!m_list.empty()"}),
    UtilsTest::ContractCaseName);

}  // namespace
