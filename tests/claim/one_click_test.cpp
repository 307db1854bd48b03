/*
 * Tests the one-click command, which runs partner reward steps and a worker that claims each
 * collected activity. The partner steps are a role lookup, a data file, membership claims and club
 * flows. The worker loads each activity's page and then posts one claim per flow found there.
 * Helpers sort the simulator's request log and the UI's output lines into partner and worker sides
 * and build the expected sequence for each side from the simulator's own tables. OneClickTest
 * prepares a logged-in state with cookies, token and region tables. Each test seeds collected
 * activities, presses the command and waits for all threads before comparing.
 */
#include "claim/one_click.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/threads.h"
#include "claim/forms.h"
#include "region/tables.h"
#include "script/csrf_token.h"
#include "sim/activities.h"
#include "sim/ams.h"
#include "sim/membership.h"
#include "tests/support/fake_ui.h"
#include "tests/support/raw_server.h"
#include "tests/support/sim_fixture.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;
using test::field_of;

// The membership activity ids in the order their claims are expected; state_->vip_activity_ids()
// must end up equal to this list.
const char* const kVipIds[] = {"112435", "112440", "112441", "112443", "69430", "69429", "95335"};

bool has_cookie_header(const sim::LoggedRequest& r) {
    // Header names are lowercased before comparing, so any letter case of "cookie" counts.
    return std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
        std::string name = h.first;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        return name == "cookie";
    });
}

// The partner side (role lookup and partner steps), one short word per request.
std::vector<std::string> partner_requests(const std::vector<sim::LoggedRequest>& log) {
    std::vector<std::string> out;
    for (const auto& r : log) {
        // The role lookup is checked before the general game_apps_host branch, so it is not
        // counted as a club claim.
        if (r.host == "game_apps_host" && r.target.find("query_role.cgi") != std::string::npos) {
            out.push_back("role " + field_of(r.target, "area"));
        } else if (r.host == "static_cdn_host") {
            out.push_back("data " + r.target);
        } else if (r.host == "vip_act_host") {
            out.push_back("vip " + field_of(r.target, "actid"));
        } else if (r.host == "game_apps_host") {
            out.push_back("club " + field_of(r.body, "iFlowId"));
        }
    }
    return out;
}

// The worker side: pages (marked when they carried cookies) and listed claims with the
// activity of their URL, the activity of their body and the flow.
std::vector<std::string> worker_requests(const std::vector<sim::LoggedRequest>& log) {
    std::vector<std::string> out;
    for (const auto& r : log) {
        // Page loads show whether they carried cookies, and claims show both activity ids, so a
        // worker using the wrong cookies or ids shows up in the comparison.
        if (r.host == "game_site_host") {
            out.push_back("page " + r.target + (has_cookie_header(r) ? " with cookies" : ""));
        } else if (r.host == "game_ams_host") {
            out.push_back("claim " + field_of(r.target, "iActivityId") + " " +
                          field_of(r.body, "iActivityId") + " " + field_of(r.body, "iFlowId"));
        }
    }
    return out;
}

std::string path_of(const std::string& link) {
    // Returns the link from the first "/" after the host, which is how the simulator logs the
    // page's target.
    const size_t host = link.find("//");
    return link.substr(link.find('/', host + 2));
}

std::vector<std::string> expected_partner_requests() {
    // Role lookup for area 318 comes first, then the data file, then the seven membership claims,
    // a further one for 95334, and the club flows.
    std::vector<std::string> out = {"role 318", "data /ACT/vip_act/act_data/67135.json.js"};
    for (const char* id : kVipIds) {
        out.push_back(std::string("vip ") + id);
    }
    out.push_back("vip 95334");
    for (const char* flow : sim::kClubFlows) {
        out.push_back(std::string("club ") + flow);
    }
    return out;
}

std::vector<std::string> expected_worker_requests(const std::vector<sim::SimActivity>& claimed) {
    std::vector<std::string> out;
    for (const auto& a : claimed) {
        out.push_back("page " + path_of(a.link));
        // One page load per activity, then one claim per submit flow. The URL always carries 53309
        // while the body carries the activity's own id.
        for (int flow : a.submit_flows) {
            out.push_back("claim 53309 " + std::to_string(a.activity_id) + " " +
                          std::to_string(flow));
        }
    }
    return out;
}

bool is_partner_line(const Text& line) {
    for (const char* title : {"[QQ会员合作专区]", "[心悦合作专区]"}) {
        // rfind with position 0 tests only for a prefix, so a title appearing later in a line does
        // not count.
        if (line.rfind(gbk(title), 0) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<Text> partner_lines(const std::vector<Text>& outputs) {
    std::vector<Text> out;
    // Keeps the output lines in their original order so the tests can compare exact sequences.
    std::copy_if(outputs.begin(), outputs.end(), std::back_inserter(out), is_partner_line);
    return out;
}

std::vector<Text> worker_lines(const std::vector<Text>& outputs) {
    std::vector<Text> out;
    std::copy_if(outputs.begin(), outputs.end(), std::back_inserter(out),
                 [](const Text& line) { return !is_partner_line(line); });
    return out;
}

std::vector<Text> expected_partner_lines() {
    const Text vip = gbk("[QQ会员合作专区]");
    std::vector<Text> out;
    for (const char* id : kVipIds) {
        // The silent activity's answer has no msg: its line is the bare title.
        const Text msg =
            id == std::string(sim::kVipSilentActivity) ? Text() : gbk(sim::vip_claim_message(id));
        out.push_back(vip + msg + "\r\n");
    }
    // The eighth membership line belongs to the 95334 claim, which follows the seven listed ids.
    out.push_back(vip + gbk("恭喜您获得QQ会员专属礼包") + "\r\n");
    const Text club = gbk("[心悦合作专区]");
    for (const char* flow : sim::kClubFlows) {
        // The already-claimed flow answers with one line. Each other flow gives two lines, the msg
        // line and then the sMsg line.
        if (flow == std::string(sim::kClubClaimedFlow)) {
            out.push_back(club + gbk("您已经领取过该礼包了") + "\r\n");  // no sMsg
            continue;
        }
        // The service writes sMsg first; msg's line still comes first.
        out.push_back(club + gbk("领取成功") + "\r\n");
        out.push_back(club + "tgclub gift " + flow + "\r\n");
    }
    return out;
}

// Each line whole: the name on its own line, the message on the next, in one append.
std::vector<Text> activity_lines(const sim::SimActivity& a) {
    // Each flow gives a success line and a gift line, both prefixed with the bracketed name and
    // ending in \r\n.
    const Text title = "[" + gbk(a.name) + "]\r\n";
    std::vector<Text> out;
    for (int f : a.submit_flows) {
        const std::string flow = std::to_string(f);
        out.push_back(title + gbk("领取成功") + "\r\n");
        out.push_back(title + gbk("恭喜您获得" + sim::gift_of_flow(flow) + "（流程" + flow + "）") +
                      "\r\n");
    }
    return out;
}

// The worker's final line, written once per press after its claims or skip notice.
const Text kDone = gbk("提示：领取完成\r\n");

class OneClickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The token is derived from the same skey as in the cookie, so requests signed with it
        // match the simulated session.
        state_->set_cookie_text("uin=o012345678; skey=@Vk7Q2xLp9");
        state_->set_uin("12345678");
        state_->set_csrf_token(csrf_token("@Vk7Q2xLp9"));
        // Area codes and region names come from the region tables split on \r\n. The area
        // selection indexes the code list.
        state_->set_area_codes(split(region::area_codes_text(), "\r\n"));
        state_->set_region_table(split(region::region_text(), "\r\n"));
        state_->set_logged_in(true);
        plug_one_click(commands_);
    }
    // Waits so press threads cannot reach the UI or simulator after teardown.
    void TearDown() override { ASSERT_TRUE(wait_idle(20000)); }

    // The first `count` listed activities that have pages of their own, as collected;
    // the first `with_ids` of them bound.
    std::vector<sim::SimActivity> collect(size_t count, size_t with_ids) {
        std::vector<sim::SimActivity> picked;
        for (const auto& a : sim::listed_activities(fixture_.sim())) {
            // Only activities with a page of their own, activity_id > 0, are taken, in listing
            // order, up to count.
            if (a.activity_id > 0 && picked.size() < count) {
                picked.push_back(a);
            }
        }
        TextList names, urls, ids;
        for (const auto& a : picked) {
            names.push_back(gbk(a.name));
            urls.push_back(a.link);
            // Only the first with_ids activities get ids, so the id list is shorter than the name
            // list and the rest stay unbound.
            if (ids.size() < with_ids) {
                ids.push_back(std::to_string(a.activity_id));
            }
        }
        state_->set_activities(names, urls);
        state_->set_activity_ids(ids);
        return picked;
    }

    void press_and_wait() {
        // The press returns at once; wait_idle gives the worker and partner threads time to
        // finish.
        commands_.press(Command::one_click, context_);
        ASSERT_TRUE(wait_idle(20000));
    }

    test::SimFixture fixture_;
    // Members are initialised in declaration order, so state_ and ui_ exist before context_ takes
    // them.
    std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
    std::shared_ptr<testing::FakeUi> ui_ = std::make_shared<testing::FakeUi>();
    Context context_{state_, ui_};
    Commands commands_;
};

TEST_F(OneClickTest, ClaimsEveryActivityAndThePartnerRewardsEachInItsOrder) {
    const auto activities = collect(4, 4);
    // The first activity must have at least two flows, so the per-flow ordering on one page is
    // exercised.
    ASSERT_GE(activities[0].submit_flows.size(), 2u);  // a page with two flows
    press_and_wait();

    const auto log = fixture_.sim().requests();
    EXPECT_EQ(partner_requests(log), expected_partner_requests());
    EXPECT_EQ(worker_requests(log), expected_worker_requests(activities));

    const auto outputs = ui_->outputs();
    EXPECT_EQ(partner_lines(outputs), expected_partner_lines());
    std::vector<Text> worker;
    for (const auto& a : activities) {
        const auto lines = activity_lines(a);
        worker.insert(worker.end(), lines.begin(), lines.end());
    }
    worker.push_back(kDone);
    EXPECT_EQ(worker_lines(outputs), worker);

    // After the run the state holds the role name from the lookup and the ids of every membership
    // activity and club flow claimed.
    EXPECT_EQ(to_utf8(state_->role_name()), "火线小兵");
    EXPECT_EQ(state_->vip_activity_ids(), TextList(std::begin(kVipIds), std::end(kVipIds)));
    EXPECT_EQ(state_->club_flow_ids(),
              TextList(std::begin(sim::kClubFlows), std::end(sim::kClubFlows)));
}

TEST_F(OneClickTest, NoActivitiesFinishesAtOnceWhileThePartnerStepsRun) {
    // With no collected activities the worker sends nothing and writes only the done line, while
    // the partner steps still run in full.
    press_and_wait();
    const auto log = fixture_.sim().requests();
    EXPECT_TRUE(worker_requests(log).empty());
    EXPECT_EQ(partner_requests(log), expected_partner_requests());
    EXPECT_EQ(worker_lines(ui_->outputs()), std::vector<Text>{kDone});
    EXPECT_EQ(partner_lines(ui_->outputs()), expected_partner_lines());
}

TEST_F(OneClickTest, ActivitiesWithoutAnIdAreSkippedAndCountedInOneLine) {
    const struct {
        size_t activities, ids;
        const char* line;  // UTF-8
    } cases[] = {
        {3, 1,
         "提示：2个活动尚未绑定大区，未领取，请先点击绑定大区\r\n"},  // collected after a binding
        {2, 0, "提示：2个活动尚未绑定大区，未领取，请先点击绑定大区\r\n"},  // never bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activities);
        // Each case gets a fresh UI and a cleared log, and the context is pointed at the new UI,
        // so outputs and requests do not carry over.
        ui_ = std::make_shared<testing::FakeUi>();
        context_.ui = ui_;
        fixture_.sim().clear_log();
        const auto all = collect(c.activities, c.ids);
        // Only the bound prefix is claimed. The skip line follows their lines.
        const std::vector<sim::SimActivity> bound(all.begin(), all.begin() + c.ids);
        press_and_wait();

        EXPECT_EQ(worker_requests(fixture_.sim().requests()), expected_worker_requests(bound));
        std::vector<Text> worker;
        for (const auto& a : bound) {
            const auto lines = activity_lines(a);
            worker.insert(worker.end(), lines.begin(), lines.end());
        }
        worker.push_back(gbk(c.line));
        worker.push_back(kDone);
        EXPECT_EQ(worker_lines(ui_->outputs()), worker);
    }
}

TEST_F(OneClickTest, TwoPressesAtOnceEachClaimEveryFlowOfTheirOwn) {
    const auto activities = collect(3, 3);
    const std::string first = std::to_string(activities[0].activity_id);
    const std::string first_flow = std::to_string(activities[0].submit_flows.at(0));
    const std::string second = std::to_string(activities[1].activity_id);
    ASSERT_GE(activities[0].submit_flows.size(), 2u);
    // The first worker's first claim is answered only once the second worker claims
    // the second activity: the first is then amid the first activity's flows while
    // the second has already found another page's.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    // The gate is shared through a shared_ptr captured by value, so it lives as long as the
    // installed handler.
    auto gate = std::make_shared<Gate>();
    fixture_.sim().handle(
        "game_ams_host", "POST", "/ams/ame/ame.php",
        [=](const httplib::Request& req, httplib::Response& res) {
            const std::string id = field_of(req.body, "iActivityId");
            const std::string flow = field_of(req.body, "iFlowId");
            std::unique_lock lock(gate->mutex);
            // Only the first claim of the first activity's first flow is held, and only once. It
            // waits up to 10 seconds for a claim of the second activity, so one worker is partway
            // through the first page's flows while the other has moved on.
            if (id == first && flow == first_flow && !gate->held) {
                gate->held = true;
                gate->changed.wait_for(lock, 10s, [&] { return gate->released; });
            } else if (id == second) {
                gate->released = true;
                gate->changed.notify_all();
            }
            // Answers with msg "ok" and an sMsg naming the activity and flow. Each line can then
            // be traced to the claim that produced it.
            res.set_content(R"({"ret":"0","msg":"ok","sMsg":"flow )" + id + "/" + flow + R"("})",
                            "application/json");
        });
    commands_.press(Command::one_click, context_);
    commands_.press(Command::one_click, context_);
    ASSERT_TRUE(wait_idle(30000));

    {
        std::lock_guard lock(gate->mutex);
        // Both flags set shows the hold happened and was released by the other worker, so the two
        // presses really overlapped.
        EXPECT_TRUE(gate->held);
        EXPECT_TRUE(gate->released);
    }
    const auto log = fixture_.sim().requests();
    // Each activity's page twice and each of its flows twice: no worker lost flows or
    // took another's.
    std::map<std::string, int> seen;
    for (const auto& r : worker_requests(log)) {
        ++seen[r];
    }
    // Every expected page load and claim is counted twice, once per press. Counting instead of
    // ordering allows the two workers to interleave.
    std::map<std::string, int> expected;
    for (const auto& r : expected_worker_requests(activities)) {
        expected[r] += 2;
    }
    EXPECT_EQ(seen, expected);
    std::map<Text, int> worker_seen;
    for (const auto& line : worker_lines(ui_->outputs())) {
        ++worker_seen[line];
    }
    std::map<Text, int> worker_expected{{kDone, 2}};
    for (const auto& a : activities) {
        const Text title = "[" + gbk(a.name) + "]\r\n";
        for (int flow : a.submit_flows) {
            // Each flow's ok line and flow line appear twice; the done line also appears twice.
            worker_expected[title + "ok\r\n"] += 2;
            worker_expected[title + "flow " + std::to_string(a.activity_id) + "/" +
                            std::to_string(flow) + "\r\n"] += 2;
        }
    }
    EXPECT_EQ(worker_seen, worker_expected);

    // The partner steps of the two presses one after the other, each whole.
    auto twice = expected_partner_requests();
    const auto once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(partner_requests(log), twice);
    auto lines_twice = expected_partner_lines();
    const auto lines_once = lines_twice;
    lines_twice.insert(lines_twice.end(), lines_once.begin(), lines_once.end());
    EXPECT_EQ(partner_lines(ui_->outputs()), lines_twice);
}

// The window stays free while the press runs: a selection changed at once must not
// send the membership claims for one area with the role of another.
TEST_F(OneClickTest, TheWholePressUsesTheAreaSelectedAtThePress) {
    const TextList codes = state_->area_codes();
    // Finds the index of area code 360 in the loaded code list and fails if it is absent.
    const int mobile =
        static_cast<int>(std::find(codes.begin(), codes.end(), "360") - codes.begin());
    ASSERT_LT(mobile, static_cast<int>(codes.size()));
    ui_->select_area(mobile);
    commands_.press(Command::one_click, context_);
    // The selection changes right after the press. The role lookup and every membership claim must
    // still use area 360.
    ui_->select_area(0);  // the user moves on before the worker reads anything
    ASSERT_TRUE(wait_idle(20000));

    EXPECT_EQ(state_->role_name(), "Ghost_7");
    const auto requests = partner_requests(fixture_.sim().requests());
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "role 360");
    const std::string mobile_field = twice_encoded(gbk("移动专区-移动专区"));
    int page_claims = 0;
    for (const auto& r : fixture_.sim().requests()) {
        // Counts only the membership requests that carry an area. Each one must send the area,
        // area name and role name of the pressed selection.
        if (r.host == "vip_act_host" && field_of(r.target, "area") != "<none>") {
            ++page_claims;
            EXPECT_EQ(field_of(r.target, "area"), "360") << r.target;
            EXPECT_EQ(field_of(r.target, "area_name"), mobile_field) << r.target;
            EXPECT_EQ(field_of(r.target, "role_name"), twice_encoded(gbk("Ghost_7"))) << r.target;
        }
    }
    // Seven page claims match the seven listed membership ids.
    EXPECT_EQ(page_claims, 7);
}

TEST_F(OneClickTest, FailedRequestsWriteWhatTheirReadersMakeOfNothing) {
    const auto activities = collect(2, 2);
    // Garbage answers are installed for the first activity's page and for every membership claim.
    fixture_.sim().set_fault("game_site_host", path_of(activities[0].link),
                             {sim::FaultMode::garbage});
    fixture_.sim().set_fault("vip_act_host", "/ams3.0.php", {sim::FaultMode::garbage});
    press_and_wait();

    // The first page gave nothing, so that activity sent no claim; the next went on.
    std::vector<std::string> worker = {"page " + path_of(activities[0].link)};
    const auto second = expected_worker_requests({activities[1]});
    worker.insert(worker.end(), second.begin(), second.end());
    EXPECT_EQ(worker_requests(fixture_.sim().requests()), worker);
    std::vector<Text> lines = activity_lines(activities[1]);
    lines.push_back(kDone);
    EXPECT_EQ(worker_lines(ui_->outputs()), lines);

    // Every membership line is the bare title; the club lines are as ever.
    std::vector<Text> partner(8, gbk("[QQ会员合作专区]\r\n"));
    const auto club = expected_partner_lines();
    partner.insert(partner.end(), club.begin() + 8, club.end());
    EXPECT_EQ(partner_lines(ui_->outputs()), partner);
}

TEST_F(OneClickTest, NotLoggedInWritesTheReminderAndSendsNothing) {
    // Collected and bound activities are present, so the only reason nothing is sent is the login
    // check.
    collect(2, 2);
    state_->set_logged_in(false);
    press_and_wait();
    // Only the reminder is written and the request log stays empty. The login check comes before
    // both the worker and the partner steps.
    EXPECT_EQ(ui_->outputs(), std::vector<Text>{login_reminder()});
    EXPECT_TRUE(fixture_.sim().requests().empty());
}

}  // namespace
}  // namespace velkor
