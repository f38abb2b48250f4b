#pragma once

// The demo data that vek-devserver seeds into an empty data folder. Tests include this
// header too, so the names live in one place. Every demo account has the same password.
namespace DemoAccounts {

inline constexpr const char *Password = "demo123";

inline constexpr const char *MainCompanyId = "1";
inline constexpr const char *OtherCompanyId = "2";

// Sign in with this one: one company, no lock, a photo, box messages and activity items.
inline constexpr const char *DemoUser = "demo";
inline constexpr const char *DemoUserId = "101";
// A colleague of demo in company 1 who hides the phone numbers from colleagues.
inline constexpr const char *ColleagueUser = "lisi";
inline constexpr const char *ColleagueUserId = "102";
// One account with a user in each of the two companies.
inline constexpr const char *MultiUser = "multi";
inline constexpr const char *MultiUserIdMain = "103";
inline constexpr const char *MultiUserIdOther = "201";
// A colleague in company 1 who left the demo's discussion "产品讨论组".
inline constexpr const char *FormerMemberUser = "zhaoliu";
inline constexpr const char *FormerMemberUserId = "107";
// One account per lock status of the company choice.
inline constexpr const char *DisabledUser = "disabled"; // lock status 1
inline constexpr const char *DisabledUserId = "104";
inline constexpr const char *FrozenUser = "frozen";     // lock status 2
inline constexpr const char *FrozenUserId = "105";
inline constexpr const char *InactiveUser = "inactive"; // lock status 3
inline constexpr const char *InactiveUserId = "106";
inline constexpr const char *ExpiredUser = "expired";   // lock status 4, company 2
inline constexpr const char *ExpiredUserId = "202";

} // namespace DemoAccounts
