// The identifiers of the Pickup service's claims, which name the results in Drop: they sort in
// the order of the times they were taken, across every change in the number of digits.

#include "platform/smtpsvc/host/PickupClaims.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

TEST(PickupClaimsTest, IdentifiersSortInTheOrderOfTheirTimes)
{
    using namespace std::chrono_literals;
    const std::chrono::system_clock::time_point second{std::chrono::seconds(1765000000)};
    const std::chrono::nanoseconds times[] = {
        0ns,           9ns,           10ns,          10'158'749ns,    99'999'999ns,
        100'000'000ns, 106'000'000ns, 999'999'999ns, 1'000'000'000ns, 10'000'000'000ns};
    std::vector<std::string> identifiers;
    for (const std::chrono::nanoseconds time : times)
        identifiers.push_back(CPickupClaims::IdentifierAt(
            second + std::chrono::duration_cast<std::chrono::system_clock::duration>(time), 4242, 7));
    for (std::size_t i = 1; i < identifiers.size(); ++i)
        EXPECT_LT(identifiers[i - 1], identifiers[i]);
    EXPECT_EQ(identifiers[3], "1765000000.010158749-4242-7");
}
