// Which card base the window program opens: --base, else k8w.conf in the
// data folder, else the database file.
#include "app/card_base_choice.h"
#include "support/temp_workdir.h"

#include <gtest/gtest.h>

#include <QFile>

namespace k8w {
namespace {

const QString kUri = QStringLiteral("postgresql://anna@db.example/k8w?sslmode=require");

// README's standby example: libpq tries the hosts in turn.
const QString kStandby =
    QStringLiteral("postgresql://anna:secret@db1.example,db2.example/k8w?target_session_attrs=read-write");

void writeConf(const QByteArray& text) {
    QFile conf(kCardBaseConfigName);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(text);
}

TEST(CardBaseChoice, CommandLineThenConfThenFile) {
    struct Case {
        const char* what;
        QStringList args;
        QByteArray conf;  // empty: no k8w.conf
        QString chosen;   // empty: refused
    };
    const QString file = QStringLiteral("ProgInfo_10.K8W");
    const std::vector<Case> cases{
        {"nothing configured", {"k8w-prog"}, {}, file},
        {"--base URL", {"k8w-prog", "--base", kUri}, {}, kUri},
        {"--base=URL", {"k8w-prog", "--base=" + kUri}, {}, kUri},
        {"k8w.conf", {"k8w-prog"}, "[base]\nurl=" + kUri.toUtf8() + "\n", kUri},
        {"--base before k8w.conf", {"k8w-prog", "--base", "postgres://other/x"}, "[base]\nurl=" + kUri.toUtf8() + "\n",
         "postgres://other/x"},
        {"k8w.conf without url", {"k8w-prog"}, "[base]\n", file},
        {"--base without value", {"k8w-prog", "--base"}, {}, {}},
        {"--base not a URI", {"k8w-prog", "--base", "ProgInfo_10.K8W"}, {}, {}},
        {"k8w.conf url not a URI", {"k8w-prog"}, "[base]\nurl=http://x:secret@y/\n", {}},
        {"k8w.conf standby hosts", {"k8w-prog"}, "[base]\nurl=" + kStandby.toUtf8() + "\n", kStandby},
        {"k8w.conf quoted as QSettings writes it", {"k8w-prog"}, "[base]\nurl=\"" + kStandby.toUtf8() + "\"\n",
         kStandby},
        {"k8w.conf with comments and other groups", {"k8w-prog"},
         "; the team's base\n[other]\nurl=postgres://elsewhere/x\n[base]\n  url = " + kUri.toUtf8() + "  \n", kUri},
        {"k8w.conf url empty", {"k8w-prog"}, "[base]\nurl=\n", {}},
        {"k8w.conf url a list", {"k8w-prog"}, "[base]\nurl=" + kUri.toUtf8() + ", postgres://b/k8w\n", {}},
        {"k8w.conf url twice", {"k8w-prog"}, "[base]\nurl=" + kUri.toUtf8() + "\nurl=" + kUri.toUtf8() + "\n", {}},
        {"k8w.conf url quote not closed", {"k8w-prog"}, "[base]\nurl=\"" + kUri.toUtf8() + "\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempWorkdir dir;
        if (!c.conf.isEmpty()) writeConf(c.conf);
        QString error;
        EXPECT_EQ(ChooseCardBase(c.args, file, &error), c.chosen);
        EXPECT_EQ(error.isEmpty(), !c.chosen.isEmpty()) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("secret")));
    }
}

TEST(CardBaseChoice, ShownNameIsHostsAndDatabaseOrTheFilesPath) {
    struct Case {
        QString location;
        QString shown;
    };
    const std::vector<Case> cases{
        {kStandby, "db1.example,db2.example/k8w"},
        {"postgres://bob:pw@db:5433/cards", "db:5433/cards"},
        {"postgresql://k8w@/t1?host=/tmp/pg&port=5432&password=secret", "/tmp/pg/t1"},
        {"postgresql:///k8w?host=db&dbname=other", "db/other"},
        {"postgresql://", "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        EXPECT_EQ(CardBaseShownName(c.location), c.shown);
    }
    test::TempWorkdir dir;
    EXPECT_EQ(CardBaseShownName(QStringLiteral("ProgInfo_10.K8W")), dir.file(QStringLiteral("ProgInfo_10.K8W")));
}

} // namespace
} // namespace k8w
