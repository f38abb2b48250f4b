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

// The organisation of company 1: departments two levels deep. Their ids equal person ids on
// purpose (101 is demo's too), so pickers must tell a department from a person.
inline constexpr const char *ResearchDepartmentId = "101";   // 研发中心, at the top
inline constexpr const char *MarketDepartmentId = "102";     // 市场中心, at the top
inline constexpr const char *AdminDepartmentId = "103";      // 综合管理部, at the top
inline constexpr const char *ClientTeamId = "104";           // 客户端组, under 研发中心: demo, Beta, alpha, Gamma
inline constexpr const char *ServerTeamId = "105";           // 服务端组, under 研发中心: lisi
inline constexpr const char *EastSalesDepartmentId = "106";  // 华东销售部, under 市场中心: 王五
inline constexpr const char *BrandDepartmentId = "107";      // 品牌部, under 市场中心: 赵六
inline constexpr const char *FinanceDepartmentId = "110";    // 财务部, under 综合管理部
// Colleagues "colleague11" .. "colleague35" (ids 111 .. 135), the demo password each.
inline constexpr const char *BetaUserId = "111";             // "Beta", "alpha" and "Gamma" sort apart by case
inline constexpr const char *AlphaUserId = "112";
inline constexpr const char *GammaUserId = "113";
inline constexpr const char *HtmlNamedUserId = "133";        // named "<b>粗体</b>"
// Right under the company, in no group circle and without friends.
inline constexpr const char *NoCircleUser = "colleague35";
inline constexpr const char *NoCircleUserId = "135";
// demo's second group circle (demo, Beta and two more).
inline constexpr const char *ProjectCircleName = "项目组";
// demo's second top-level folder of his own disk, beside the sync disk (it holds "合同").
inline constexpr const char *PersonalTopFolderName = "个人资料";
// Folders sent in chats: 张伟 sent demo ChatFolderReceived in their one-to-one chat, lisi sent
// ChatFolderInDiscussion (of his own disk) into MarketDiscussionName and the circle 产品部's
// folder 设计稿 into OrganisationDiscussionName, and demo sent 张伟 his folder "2026 项目" of "工作资料".
inline constexpr const char *ChatFilesPartnerId = "114"; // 张伟
inline constexpr const char *ChatFolderReceived = "项目资料"; // 图片/原图, 方案.DOCX, 归档.zip, the empty 空
inline constexpr const char *ChatFolderInDiscussion = "讨论资料"; // 草图, 会议纪要.docx

// Discussions of every kind beside demo's 产品讨论组 (ordinary, owned by demo): an ordinary one
// owned by lisi (with demo, 王五 and 钱七), one of the group circle 项目组 (type 10, owned by
// Beta) and one of the organisation circle 产品部 (type 11, owned by demo).
inline constexpr const char *ProductDiscussionName = "产品讨论组";
inline constexpr const char *MarketDiscussionName = "市场讨论组";
inline constexpr const char *CircleDiscussionName = "项目组";
inline constexpr const char *OrganisationDiscussionName = "产品部";
// A colleague in 品牌部 whose name and signature hold markup, the signature several lines.
inline constexpr const char *MarkupUser = "colleague36";
inline constexpr const char *MarkupUserId = "136";
inline constexpr const char *MarkupUserName = "<b>钱七</b>";
inline constexpr const char *MarkupSignature = "第一行<b>粗</b>\n第二行\r\n第三行";

} // namespace DemoAccounts
