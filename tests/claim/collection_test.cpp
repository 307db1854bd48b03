/*
 * Tests how activity collection works. An answer from the simulated activity service is split into
 * rows for the window, written as a cache file of names and link sections, and kept as name and
 * URL lists in AppState. Helpers build service-style answers and the rows and cache text they
 * should become. CollectionTest serves such answers through SimFixture and runs collection_worker
 * with a FakeUi. It checks the request, the error paths, repeated and concurrent runs, and the
 * press handler. Free tests cover the list reader, the request arguments, web-link filtering and
 * partner-link matching.
 */
#include "claim/collection.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/threads.h"
#include "platform/profile.h"
#include "tests/support/fake_ui.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/temp_data_dir.h"
#include "web/endpoints.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the cache's \r\n line ends are compared byte for byte. If the file can't
// be opened, nothing is streamed and the result is an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One entry of the list's answer, written as the service writes it: names as \u
// escapes, every "/" as "\/".
std::string entry(int fid, const char* escaped_name, const char* start, const char* end,
                  const char* escaped_link) {
    // Only name, times and url vary. sDetail carries the fid, and every entry ends with "}", so
    // entries joined by "," are separated by "},{", which the tests treat as the piece boundary.
    return "{\"sDetail\":\"act.htm?fid=" + std::to_string(fid) + "\",\"name\":\"" + escaped_name +
           "\",\"once\":\"1\",\"starttime\":\"" + start + "\",\"szHoldName\":\"h\",\"endtime\":\"" +
           end + "\",\"eventtime\":\"" + start + "\",\"url\":\"" + escaped_link + "\"}";
}

// 夏日狂欢, 签到有礼, a partner's, a 22-byte link, a 27-byte link, a second
// 签到有礼 and a last entry that no "},{" follows.
std::string small_list() {
    // The two escaped names must come back as the GBK text that small_list_rows expects. The other
    // names are plain ASCII, so those entries test only the link handling.
    const char* summer = "\\u590f\\u65e5\\u72c2\\u6b22";
    const char* sign_in = "\\u7b7e\\u5230\\u6709\\u793c";
    std::string list = "{\"ret\":\"0\",\"data\":{\"list\":[";
    list += entry(1, summer, "2026-12-01 00:00:00", "2027-01-01 23:59:59",
                  "http:\\/\\/game.example\\/cp\\/a1\\/index.htm");
    list += "," + entry(2, sign_in, "2026-12-02 00:00:00", "2027-01-02 23:59:59",
                        "http:\\/\\/game.example\\/cp\\/a2\\/index.htm");
    list += "," + entry(3, "Partner", "2026-12-03 10:00:00", "2026-12-31 10:00:00",
                        "http:\\/\\/MEMBERSHIP.PARTNER.TEST\\/act\\/p0\\/index.html");
    list += "," + entry(4, "Short", "s", "e", "http:\\/\\/127.0.0.1\\/a.htm");
    list += "," + entry(5, "Middle", "2026-12-05 00:00:00", "2026-12-06 00:00:00",
                        "http:\\/\\/127.0.0.1\\/cp\\/x\\/y.htm");
    list += "," + entry(6, sign_in, "2026-12-07 00:00:00", "2027-01-07 23:59:59",
                        "http:\\/\\/game.example\\/cp\\/twin\\/index.htm");
    list += "," + entry(7, "Last", "s", "e", "http:\\/\\/game.example\\/cp\\/last\\/index.htm");
    return list + "]}}";
}

// Seven entries give five rows. The 22-byte link's entry and the last entry, which has no "},{"
// after it, are dropped. The 27-byte link's entry stays with an empty link. The partner's entry is
// shown even though it is not cached. Links lose their "\/" escapes.
std::vector<ActivityRow> small_list_rows() {
    return {
        {gbk("夏日狂欢"), "2026-12-01 00:00:00", "2027-01-01 23:59:59",
         "http://game.example/cp/a1/index.htm"},
        {gbk("签到有礼"), "2026-12-02 00:00:00", "2027-01-02 23:59:59",
         "http://game.example/cp/a2/index.htm"},
        {"Partner", "2026-12-03 10:00:00", "2026-12-31 10:00:00",
         "http://MEMBERSHIP.PARTNER.TEST/act/p0/index.html"},
        {"Middle", "2026-12-05 00:00:00", "2026-12-06 00:00:00", ""},
        {gbk("签到有礼"), "2026-12-07 00:00:00", "2027-01-07 23:59:59",
         "http://game.example/cp/twin/index.htm"},
    };
}

// The partner's activity is left out; the two 签到有礼 share one section, in
// which the link written last stays.
std::string small_list_cache(int collections) {
    // A second collection repeats the whole name list, so the list grows with each run while the
    // sections below stay single.
    std::string names;
    for (int c = 0; c < collections; ++c) {
        names += gbk("夏日狂欢丨签到有礼丨Middle丨签到有礼丨");
    }
    // Profile layout: one name-list section whose value is the names, each followed by the
    // separator, including the duplicate. Then one section per distinct name with its url.
    // Middle's section is kept with an empty url.
    return gbk("[活动名]\r\n活动=") + names + "\r\n" + gbk("[夏日狂欢]\r\n") +
           "url=http://game.example/cp/a1/index.htm\r\n" + gbk("[签到有礼]\r\n") +
           "url=http://game.example/cp/twin/index.htm\r\n[Middle]\r\nurl=\r\n";
}

// Compares the full decoded row list for the seven-entry answer, and checks that too few entries
// give no list.
TEST(ActivityListReader, RowsOfTheAnswer) {
    EXPECT_EQ(activity_rows_of(small_list()), small_list_rows());
    // Fewer than four entries is no list at all.
    EXPECT_EQ(activity_rows_of(""), std::nullopt);
    // Three well-formed entries, each followed by ",", still make only three pieces, one short of
    // the four the reader needs.
    std::string three = "{\"list\":[";
    for (int i = 0; i < 3; ++i) {
        three += entry(i, "n", "s", "e", "http:\\/\\/game.example\\/cp\\/long\\/index.htm") + ",";
    }
    EXPECT_EQ(activity_rows_of(three + "]}"), std::nullopt);
}

// With 17 bytes of prefix, the link lengths are 24, 25, 29 and 30. The 24-byte entry gives no row.
// The 25- and 29-byte entries give rows with an empty link. The 30-byte entry keeps its link.
TEST(ActivityListReader, LinkLengthsDecideRowAndAddress) {
    // "http://127.0.0.1/" is 17 bytes; the a's make the link the length named.
    const std::string answer =
        "fid=0\",\"name\":\"n24\",\"once\":\"1\",\"url\":\"http://127.0.0.1/aaaaaaa\"},{\""
        "fid=1\",\"name\":\"n25\",\"once\":\"1\",\"url\":\"http://127.0.0.1/aaaaaaaa\"},{\""
        "fid=2\",\"name\":\"n29\",\"once\":\"1\",\"url\":\"http://127.0.0.1/aaaaaaaaaaaa\"},{\""
        "fid=3\",\"name\":\"n30\",\"once\":\"1\",\"url\":\"http://127.0.0.1/aaaaaaaaaaaaa\"},{\""
        // Without the link marker the link is the piece less its first four bytes.
        "fid=4\",\"name\":\"nx\",\"once\":\"1\",\"href\":\"http://127.0.0.1/aaaaaaaaaaaaa\"},{\"";
    const auto rows = activity_rows_of(answer);
    ASSERT_TRUE(rows);
    std::vector<std::pair<Text, Text>> names_and_links;
    for (const auto& r : *rows) {
        names_and_links.emplace_back(r.name, r.link);
    }
    // The expected nx link starts at the name field and runs to the end of the href. The reader
    // took it from a fixed offset in the piece because no url marker was found.
    EXPECT_EQ(names_and_links,
              (std::vector<std::pair<Text, Text>>{
                  {"n25", ""},
                  {"n29", ""},
                  {"n30", "http://127.0.0.1/aaaaaaaaaaaaa"},
                  {"nx", "name\":\"nx\",\"once\":\"1\",\"href\":\"http://127.0.0.1/aaaaaaaaaaaaa"},
              }));
}

// Sets a host with a port so the test can see the URL is built from the endpoint. It resets
// afterwards so later tests see the default hosts.
TEST(ActivityListRequest, FormPostWithoutCookies) {
    endpoints::set("activity_center_host", "list.example:81");
    const HttpArgs args = activity_list_request();
    EXPECT_EQ(args.url, "http://list.example:81/actcenter/queryActList");
    EXPECT_EQ(args.method, HttpMethod::post);
    EXPECT_EQ(args.body_text, "game=cf&index=0&count=50&type=2");
    EXPECT_FALSE(args.merge);
    EXPECT_EQ(args.cookies, nullptr);
    EXPECT_EQ(args.header_text, "");
    endpoints::reset_to_defaults();
}

// Each test gets a fresh AppState, FakeUi, simulator and temporary data directory. The Context
// shares the same AppState and UI objects that the assertions read.
class CollectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_shared<AppState>();
        ui_ = std::make_shared<testing::FakeUi>();
        context_ = Context{state_, ui_};
        // Collection runs only when logged in; PressHandler turns this off to check the refusal.
        state_->set_logged_in(true);
    }
    // Waits for background threads so that none of them outlives the simulator, state or UI this
    // fixture destroys.
    void TearDown() override { ASSERT_TRUE(wait_idle(20000)); }

    void collect_and_wait() {
        // Runs the worker on the test thread, then waits for any threads it started before the
        // test reads results.
        collection_worker(context_);
        ASSERT_TRUE(wait_idle(20000));
    }

    void serve_list(std::string body) {
        // The body is captured by value, so the handler can still answer after serve_list returns.
        fixture_.sim().handle("activity_center_host", "POST", "/actcenter/queryActList",
                              [body](const httplib::Request&, httplib::Response& res) {
                                  res.set_content(body, "application/json");
                              });
    }

    test::TempDataDir data_{"collect"};
    test::SimFixture fixture_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<testing::FakeUi> ui_;
    Context context_;
};

TEST_F(CollectionTest, FillsRowsCacheAndLists) {
    serve_list(small_list());
    collect_and_wait();

    EXPECT_EQ(ui_->activity_rows(), small_list_rows());
    // The last output is the done line, written after the rows, cache and lists are updated.
    EXPECT_EQ(ui_->outputs().back(), gbk("提示：采集完成\r\n"));
    EXPECT_EQ(read_file(activity_cache_path()), small_list_cache(1));
    const Activities a = state_->activities();
    // The state keeps the duplicate name twice. Both copies take the link written last, matching
    // the cache's single section.
    EXPECT_EQ(a.names, (TextList{gbk("夏日狂欢"), gbk("签到有礼"), "Middle", gbk("签到有礼")}));
    EXPECT_EQ(a.urls, (TextList{"http://game.example/cp/a1/index.htm",
                                "http://game.example/cp/twin/index.htm", "",
                                "http://game.example/cp/twin/index.htm"}));

    // The request: a form POST with no cookies.
    const auto requests = fixture_.sim().requests();
    // Exactly one request: the worker does not retry or page through the list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "game=cf&index=0&count=50&type=2");
}

TEST_F(CollectionTest, TheSimulatorsListAsMakeRunShowsIt) {
    // No handler is installed, so the simulator's built-in list answers. It has 48 shown rows, six
    // of them partner activities.
    collect_and_wait();
    const auto rows = ui_->activity_rows();
    ASSERT_EQ(rows.size(), 48u);
    const std::string site = "http://" + fixture_.sim().address("game_site_host");
    EXPECT_EQ(rows[0], (ActivityRow{gbk("夏日狂欢"), "2026-12-01 00:00:00", "2027-01-01 23:59:59",
                                    site + "/cp/a20260000/index.htm"}));
    // Row 8 is the simulator's medium-length link, shown with its link emptied.
    EXPECT_EQ(rows[8],
              (ActivityRow{gbk("中等链接活动"), "2026-12-05 00:00:00", "2026-12-06 00:00:00", ""}));
    const Activities a = state_->activities();
    // 48 rows less the six partner activities leaves 42 cached names. The last activity is absent
    // because nothing follows its piece.
    EXPECT_EQ(a.names.size(), 42u);  // the six partners' activities are not cached
    EXPECT_EQ(std::count(a.names.begin(), a.names.end(), gbk("签到有礼")), 2);
    EXPECT_EQ(std::find(a.names.begin(), a.names.end(), gbk("合作专区活动A")), a.names.end());
    EXPECT_EQ(std::find(a.names.begin(), a.names.end(), gbk("最后一条活动")), a.names.end());
}

TEST_F(CollectionTest, FewerThanFourPiecesIsAnError) {
    // Seeds the state, the cache file and a UI row so the test can show a failed collection leaves
    // state and cache alone but still clears the rows.
    state_->set_activities({"old"}, {"http://old"});
    platform::write_profile(activity_cache_path(), "keep", "k", "v");
    const std::string before = read_file(activity_cache_path());
    ui_->add_activity_row({"stale", "", "", ""});

    std::string three;
    for (int i = 0; i < 3; ++i) {
        // Three pieces, each ending in "},{", so the reader finds fewer than four and reports an
        // error.
        three +=
            "fid=" + std::to_string(i) +
            "\",\"name\":\"n\",\"once\",\"url\":\"http://127.0.0.1:1/cp/abcdefghijk/x.htm\"},{\"";
    }
    serve_list(three);
    collect_and_wait();

    // The stale row is gone: the rows are cleared before the answer is judged.
    EXPECT_TRUE(ui_->activity_rows().empty());
    EXPECT_EQ(ui_->outputs().back(), gbk("提示：出错"));
    EXPECT_EQ(read_file(activity_cache_path()), before);
    EXPECT_EQ(state_->activity_names(), TextList{"old"});
}

TEST_F(CollectionTest, UnreachableServiceIsAnError) {
    // Nothing listens on port 1, so the request fails. No cache file is created.
    endpoints::set("activity_center_host", "127.0.0.1:1");
    collect_and_wait();
    EXPECT_EQ(ui_->outputs().back(), gbk("提示：出错"));
    EXPECT_FALSE(fs::exists(activity_cache_path()));
}

// Two sequential runs append to the cached name list, giving 8 names and 8 urls. The window rows
// are replaced, not appended.
TEST_F(CollectionTest, TwoCollectionsInARowListEverythingTwice) {
    serve_list(small_list());
    collect_and_wait();
    collect_and_wait();
    const Activities twice = state_->activities();
    EXPECT_EQ(twice.names.size(), 8u);
    EXPECT_EQ(twice.urls.size(), 8u);
    EXPECT_EQ(read_file(activity_cache_path()), small_list_cache(2));
    EXPECT_EQ(ui_->activity_rows(), small_list_rows());
}

TEST_F(CollectionTest, TwoCollectionsAtOnceDoNotInterleave) {
    serve_list(small_list());
    // Two threads run the same worker against one state and one cache. Equal name and URL counts
    // and a cache holding exactly two name lists show the runs did not interleave.
    start_thread("collection", [c = context_] { collection_worker(c); });
    start_thread("collection", [c = context_] { collection_worker(c); });
    ASSERT_TRUE(wait_idle(30000));
    EXPECT_EQ(read_file(activity_cache_path()), small_list_cache(2));
    EXPECT_EQ(ui_->activity_rows(), small_list_rows());
    const Activities a = state_->activities();
    EXPECT_EQ(a.names.size(), a.urls.size());
    const auto outputs = ui_->outputs();
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), gbk("提示：采集完成\r\n")), 2);
}

TEST_F(CollectionTest, PressHandler) {
    // Wires the collect command to its handler, then presses it once logged out and once logged
    // in.
    Commands commands;
    plug_collection(commands);
    state_->set_logged_in(false);
    commands.press(Command::collect, context_);
    // Logged out, only the login reminder is written and no collection starts.
    EXPECT_EQ(ui_->outputs(), std::vector<Text>{gbk("提示：请先登录再进行操作\r\n")});
    // The window is resized to 404 even when the press is refused.
    EXPECT_EQ(ui_->window_width(), 404);

    state_->set_logged_in(true);
    commands.press(Command::collect, context_);
    // A permitted press widens the window to 805 before the work runs.
    EXPECT_EQ(ui_->window_width(), 805);
    ASSERT_TRUE(wait_idle(20000));
    const auto outputs = ui_->outputs();
    // Three lines: the earlier reminder, the busy notice written at the press, then the done line
    // from the worker.
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[1], gbk("提示：活动大数据正在拼命处理中，勿重复点击\r\n"));
    EXPECT_EQ(outputs[2], gbk("提示：采集完成\r\n"));
}

TEST_F(CollectionTest, CopyAndOpenTheSelectedAddress) {
    ui_->add_activity_row({"a", "", "", "http://example.test/one"});
    ui_->add_activity_row({"b", "", "", "http://example.test/two"});

    // With no row selected, neither copy nor open acts.
    copy_activity_address(context_);
    open_activity_address(context_);
    EXPECT_EQ(ui_->clipboard(), "");
    EXPECT_TRUE(ui_->opened_urls().empty());

    // Selecting row 1 makes both actions use the second row's link.
    ui_->select_activity_row(1);
    copy_activity_address(context_);
    open_activity_address(context_);
    EXPECT_EQ(ui_->clipboard(), "http://example.test/two");
    EXPECT_EQ(ui_->opened_urls(), std::vector<Text>{"http://example.test/two"});
}

TEST_F(CollectionTest, OnlyWebAddressesAreOpened) {
    // Only http or https schemes, in any letter case, with a host after "//" and no leading space,
    // count as web links. Each case checks both the open action and is_web_link.
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://example.test/a", true},
        {"HTTPS://example.test/a", true},
        {"/home/user/Downloads/run-me.desktop", false},
        {"file:///etc/passwd", false},
        {"smb://elsewhere.test/share/x", false},
        {"javascript:alert(1)", false},
        {"example.test/a", false},
        {"http://", false},
        {" http://example.test/a", false},
    };
    for (const auto& c : cases) {
        // The rows are reset each time, so row 0 is always this case's link.
        ui_->clear_activity_rows();
        ui_->add_activity_row({"a", "", "", c.link});
        ui_->select_activity_row(0);
        const size_t before = ui_->opened_urls().size();
        open_activity_address(context_);
        EXPECT_EQ(ui_->opened_urls().size(), before + (c.opened ? 1 : 0)) << c.link;
        EXPECT_EQ(is_web_link(c.link), c.opened) << c.link;
    }
}

TEST(PartnerLinks, FragmentsAreMatchedWithoutLetterCase) {
    // Partner fragments are read from the endpoint table, so the test starts from its defaults.
    endpoints::reset_to_defaults();
    struct Case {
        std::string link;
        bool partner;
    } cases[] = {
        {"http://" + endpoints::get("membership_domain") + "/a", true},
        {"http://WWW." + endpoints::get("space_domain") + "/a", true},
        {"http://" + endpoints::get("premium_club_host") + "/act/x", true},
        {"http://game.example/?from=" + endpoints::get("web_games_domain"), true},
        {"http://game.example/cp/a/index.htm", false},
        {"", false},
    };
    for (auto& c : cases) {
        std::string upper = c.link;
        // Each link is also tried fully upper-cased to show matching ignores letter case on both
        // sides.
        for (char& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(is_partner_link(c.link), c.partner) << c.link;
        EXPECT_EQ(is_partner_link(upper), c.partner) << upper;
    }
    // Emptying one fragment must not make it match every link, as an empty substring would.
    endpoints::set("microblog_domain", "");  // an empty fragment marks nothing
    EXPECT_FALSE(is_partner_link("http://game.example/"));
    endpoints::reset_to_defaults();
}

}  // namespace
}  // namespace velkor
