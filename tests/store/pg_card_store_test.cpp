// The shared card base against a real PostgreSQL server started for this
// test program.
#include "pg_store_fixture.h"

#include "cards/card_table.h"
#include "store/card_store_notices.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace k8w {
namespace {

using test::makeCard;
using test::PgCardStoreTest;
using test::sameBytes;
using test::server;

TEST_F(PgCardStoreTest, InitTwiceLeavesTheBaseAsItIs) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->saveCard(3, makeCard(11, "A"), 0).ok());
    bool created = true;
    EXPECT_EQ(InitPgCardBase(server().uri(db_), &created), QString());
    EXPECT_FALSE(created);
    EXPECT_EQ(+store->readCard(3).current.card.codeUoo, 11u);
}

TEST_F(PgCardStoreTest, ADatabaseWithoutBaseIsRefusedWithAHint) {
    QString error;
    EXPECT_FALSE(OpenCardStore(server().uri(server().createDatabase()), CardFileAccess::PerChange, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("base-init"))) << error.toStdString();
}

// Whoever writes second with the revision seen before the first write is
// told who changed the card, and can then write over it.
TEST_F(PgCardStoreTest, StaleRevisionConflictsWhicheverWritesFirst) {
    struct Case {
        const char* what;
        std::function<CardStoreResult(CardStore&, CardRevision)> write;
    };
    const KeyEntry key{1, 2, {1, 2, 3, 4, 5, 6}, 45001.0};
    const std::vector<Case> cases{
        {"save", [](CardStore& s, CardRevision seen) { return s.saveCard(5, makeCard(77, "B"), seen); }},
        {"delete", [](CardStore& s, CardRevision seen) { return s.deleteCard(5, seen); }},
        {"key", [&](CardStore& s, CardRevision seen) { return s.setKey(5, 1, 2, key, seen); }},
    };
    for (const bool aFirst : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (aFirst ? ", A first" : ", B first"));
            auto a = open();
            auto b = open();
            ASSERT_TRUE(a && b);
            const CardRevision seen = a->readCard(5).current.revision;
            CardStore& first = aFirst ? *a : *b;
            CardStore& second = aFirst ? *b : *a;
            const CardStoreResult theirs = first.saveCard(5, makeCard(76, "theirs"), seen);
            ASSERT_TRUE(theirs.ok()) << theirs.reason.toStdString();
            const CardStoreResult mine = c.write(second, seen);
            ASSERT_EQ(mine.status, CardStoreStatus::Conflict);
            EXPECT_EQ(mine.current.revision, theirs.current.revision);
            EXPECT_EQ(mine.current.changedBy, QStringLiteral("k8w@local"));
            EXPECT_TRUE(mine.current.changedAt.isValid());
            EXPECT_TRUE(sameBytes(mine.current.card, theirs.current.card));
            // "Yes": the same change with the newer revision goes through.
            EXPECT_TRUE(c.write(second, mine.current.revision).ok());
        }
    }
}

TEST_F(PgCardStoreTest, TwoSavesOfOneCodeAtOnceTheBaseRefusesTheSecond) {
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a && b);
    std::atomic<int> ready{0};
    CardStoreResult results[2];
    auto save = [&](CardStore& store, int slot, CardStoreResult& out) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        out = store.saveCard(slot, makeCard(4242, "same"), 0);
    };
    std::thread first(save, std::ref(*a), 10, std::ref(results[0]));
    std::thread second(save, std::ref(*b), 11, std::ref(results[1]));
    first.join();
    second.join();
    const int done = results[0].ok() + results[1].ok();
    EXPECT_EQ(done, 1);
    const CardStoreResult& refused = results[0].ok() ? results[1] : results[0];
    EXPECT_EQ(refused.status, CardStoreStatus::CodeTaken);
    // A deleted card's code is free again.
    EXPECT_TRUE(a->deleteCard(results[0].ok() ? 10 : 11, 1).ok());
    EXPECT_TRUE(a->saveCard(results[0].ok() ? 11 : 10, makeCard(4242, "same"), 0).ok());
}

// A save keeps the programming result and the keys as the newest version has them.
TEST_F(PgCardStoreTest, AResultRecordedWhileAnotherUserEditsKeepsBoth) {
    auto editor = open();
    auto programmer = open();
    ASSERT_TRUE(editor && programmer);
    ASSERT_TRUE(editor->saveCard(20, makeCard(500, "card"), 0).ok());
    ASSERT_TRUE(programmer->recordProgramming(20, 0x1111, 45100.0).ok());
    // The editor starts editing what it shows; meanwhile the device is programmed again.
    const CardVersion shown = editor->readCard(20).current;
    ASSERT_TRUE(programmer->recordProgramming(20, 0x2222, 45100.25).ok());
    const KeyEntry key{1, 2, {1, 2, 3, 4, 5, 6}, 45001.0};
    ASSERT_TRUE(programmer->setKey(20, 1, 2, key, programmer->readCard(20).current.revision).ok());
    Card edited = shown.card;
    std::strcpy(edited.address, "new address");
    const CardStoreResult conflict = editor->saveCard(20, edited, shown.revision);
    ASSERT_EQ(conflict.status, CardStoreStatus::Conflict);
    ASSERT_TRUE(editor->saveCard(20, edited, conflict.current.revision).ok());

    const Card stored = editor->readCard(20).current.card;
    EXPECT_STREQ(stored.address, "new address");
    EXPECT_EQ(+stored.progId, 0x2222);
    EXPECT_EQ(+stored.prevProgId, 0x1111);
    EXPECT_EQ(+stored.progDate, 45100.25);
    EXPECT_EQ(std::memcmp(&stored.keys[1][2], &key, sizeof key), 0);
}

TEST_F(PgCardStoreTest, AChangeIsAnnouncedToAnotherStore) {
    auto watcher = open();
    auto writer = open();
    ASSERT_TRUE(watcher && writer);
    int told = -2;
    CardStoreNotices::setSocketListener(*watcher, [&](int socket) { told = socket; });
    ASSERT_GE(CardStoreNotices::socket(*watcher), 0);
    ASSERT_TRUE(writer->saveCard(30, makeCard(3030, "x"), 0).ok());
    ASSERT_TRUE(writer->renewTemplate(makeCard(0, "tmpl", 0)).ok());
    std::vector<int> seen;
    for (int round = 0; round < 100 && seen.size() < 2; ++round) {
        pollfd fd{CardStoreNotices::socket(*watcher), POLLIN, 0};
        ASSERT_GE(::poll(&fd, 1, 600), 0);  // watchdog: 60 s in all
        const CardChanges changes = watcher->takeChanges();
        seen.insert(seen.end(), changes.changedSlots.begin(), changes.changedSlots.end());
    }
    EXPECT_EQ(seen, (std::vector<int>{30, kTemplateSlot}));
    EXPECT_EQ(told, -2);  // the connection was never renewed
    // The writer hears nothing of its own changes.
    EXPECT_TRUE(writer->takeChanges().changedSlots.empty());
}

TEST_F(PgCardStoreTest, ServerGoneDuringASaveIsReportedAndTheNextActionReconnects) {
    auto store = open();
    ASSERT_TRUE(store);
    auto table = CardTable::create();
    std::vector<CardRevision> revisions;
    ASSERT_TRUE(store->loadAll(*table, revisions).ok());
    server().stop();
    const CardStoreResult save = store->saveCard(40, makeCard(4040, "y"), revisions[40]);
    const CardStoreResult beforeProgramming = store->checkWritable();
    server().start();
    EXPECT_EQ(save.status, CardStoreStatus::ConnectionLost);
    EXPECT_FALSE(save.reason.isEmpty());
    EXPECT_EQ(beforeProgramming.status, CardStoreStatus::ConnectionLost);
    auto other = open();  // changes a card while this store is away
    ASSERT_TRUE(other && other->saveCard(41, makeCard(4141, "other"), 0).ok());
    EXPECT_TRUE(store->saveCard(40, makeCard(4040, "y"), revisions[40]).ok());
    // The new session reports what moved meanwhile: that card, not its own save.
    const CardChanges changes = store->takeChanges();
    EXPECT_FALSE(changes.all);
    EXPECT_EQ(changes.changedSlots, std::vector<int>{41});
}

// A session that may not write is known before anything is written: no
// right on the table, a role whose transactions are read-only, or a session
// the URI makes read-only.
TEST_F(PgCardStoreTest, ASessionThatMayNotWriteOnlyReads) {
    server().sql(db_, QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'viewer') "
                                     "THEN CREATE ROLE viewer LOGIN; END IF; "
                                     "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') "
                                     "THEN CREATE ROLE reader LOGIN; END IF; END $$; "
                                     "ALTER ROLE reader SET default_transaction_read_only = on; "
                                     "GRANT SELECT ON k8w_cards, k8w_card_history TO viewer; "
                                     "GRANT SELECT, UPDATE ON k8w_cards TO reader"));
    auto writer = open();
    ASSERT_TRUE(writer && writer->saveCard(50, makeCard(5050, "z"), 0).ok());
    const std::pair<const char*, const char*> sessions[] = {
        {"viewer", ""},
        {"reader", ""},
        {"", "&options=-c%20default_transaction_read_only%3Don"},
    };
    for (const auto& [user, parameters] : sessions) {
        SCOPED_TRACE(std::string(user) + parameters);
        auto viewer = open(QString::fromLatin1(user), QString::fromLatin1(parameters));
        ASSERT_TRUE(viewer);
        EXPECT_FALSE(viewer->canWrite());
        EXPECT_EQ(+viewer->readCard(50).current.card.codeUoo, 5050u);
        EXPECT_EQ(viewer->checkWritable().status, CardStoreStatus::ReadOnly);
        const CardStoreResult save = viewer->saveCard(50, makeCard(1, "no"), 1);
        EXPECT_EQ(save.status, CardStoreStatus::ReadOnly);
        EXPECT_EQ(viewer->recordProgramming(50, 1, 45000).status, CardStoreStatus::ReadOnly);
    }
}

TEST_F(PgCardStoreTest, EveryVersionIsKeptAndADeletedCardComesBack) {
    auto store = open();
    ASSERT_TRUE(store);
    const Card card = makeCard(6060, "keep");
    ASSERT_TRUE(store->saveCard(60, card, 0).ok());
    ASSERT_TRUE(store->recordProgramming(60, 0xABCD, 45200).ok());
    ASSERT_TRUE(store->deleteCard(60, 2).ok());
    std::vector<CardVersion> versions;
    ASSERT_TRUE(store->history(60, versions).ok());
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].kind, QStringLiteral("delete"));
    EXPECT_EQ(versions[1].kind, QStringLiteral("program"));
    EXPECT_EQ(versions[2].kind, QStringLiteral("save"));
    EXPECT_EQ(versions[2].revision, 1);
    EXPECT_EQ(versions[2].changedBy, QStringLiteral("k8w@local"));

    EXPECT_EQ(store->restore(60, 9).status, CardStoreStatus::NotFound);
    ASSERT_TRUE(store->restore(60, 2).ok());
    const CardVersion back = store->readCard(60).current;
    EXPECT_EQ(back.revision, 4);
    EXPECT_TRUE(isCardInUse(back.card));
    EXPECT_EQ(+back.card.progId, 0xABCD);
    ASSERT_TRUE(store->history(60, versions).ok());
    EXPECT_EQ(versions[0].kind, QStringLiteral("restore"));
}

TEST_F(PgCardStoreTest, AWholeBaseReadsBackByteForByte) {
    auto store = open();
    ASSERT_TRUE(store);
    auto table = CardTable::create();
    for (int slot = 0; slot < kCardCapacity; slot += 7) {
        Card& card = table->cards[static_cast<std::size_t>(slot)];
        auto* bytes = reinterpret_cast<unsigned char*>(&card);
        for (std::size_t i = 0; i < kCardSize; ++i) bytes[i] = static_cast<unsigned char>((slot * 31 + i * 7) & 0xFF);
        card.codeUoo = static_cast<std::uint32_t>(100000 + slot);
    }
    table->cardTemplate = makeCard(0, "template", 0);
    bool any = true;
    ASSERT_TRUE(store->hasCards(any).ok());
    EXPECT_FALSE(any);
    const CardStoreResult copied = store->replaceAll(*table);
    ASSERT_TRUE(copied.ok()) << copied.reason.toStdString();
    auto back = CardTable::create();
    std::vector<CardRevision> revisions;
    ASSERT_TRUE(store->loadAll(*back, revisions).ok());
    EXPECT_EQ(std::memcmp(back.get(), table.get(), sizeof(CardTable)), 0);
}

TEST(CardBaseUri, PasswordsNeverShow) {
    const std::vector<std::pair<QString, QString>> cases{
        {"postgresql://ann:s3cret@db.example/k8w", "postgresql://ann@db.example/k8w"},
        {"postgres://ann:s3cret@h1:5432,h2:5433/k8w?sslmode=require",
         "postgres://ann@h1:5432,h2:5433/k8w?sslmode=require"},
        {"postgresql://db/k8w?password=s3cret&sslmode=verify-full", "postgresql://db/k8w?sslmode=verify-full"},
        {"postgresql://db/k8w?sslmode=require&password=s3cret", "postgresql://db/k8w?sslmode=require"},
        {"postgresql://ann@db/k8w?connect_timeout=3", "postgresql://ann@db/k8w?connect_timeout=3"},
        {"http://ann:s3cret@db/k8w", "http://ann@db/k8w"},
        {"postgresql://db/k8w?sslpassword=k3y&sslmode=require", "postgresql://db/k8w?sslmode=require"},
        {"postgresql://db/k8w?password=s3cret&sslpassword=k3y", "postgresql://db/k8w"},
    };
    for (const auto& [uri, shown] : cases) EXPECT_EQ(CardBaseUriForDisplay(uri), shown);
}

} // namespace
} // namespace k8w
