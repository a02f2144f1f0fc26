/*
 * Tests the image resource manager: integer ids are looked up in the FileNames table of imgres.db
 * and turned into relative file paths. Each found picture is loaded through the graph context only
 * once, and names that leave the application directory are refused. CImgRes handles share one
 * entry per id, so a handle made before the database is opened still resolves later.
 */
#include "NSImgResMgr.h"

#include "probe_graph_context.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using navsys::CImgRes;
using navsys::CImgResMgr;
using settings_test::CProbeGraphContext;
using settings_test::CProbeImage;
using settings_test::RawDb;
using settings_test::TempAppDirectory;

void writeImageDatabase(TempAppDirectory& app) {
    RawDb db(app.file("imgres.db"));
    db.exec("CREATE TABLE FileNames (id INTEGER PRIMARY KEY, intid INTEGER, filename TEXT)");
    // The rows cover a negative id, a file that is never written (210001) and three names escaping
    // the directory: a parent-relative one, an absolute one and one climbing out through images.
    db.exec("INSERT INTO FileNames (intid, filename) VALUES (200104, 'images/settings/day.png'), "
            "(-5, 'images\\minus.png'), (210001, 'images/missing.png'), (666, '../outside.png'), "
            "(667, '/etc/passwd'), (668, 'images/../../outside.png')");
    app.write("images/settings/day.png", "png");
    app.write("images/minus.png", "png");
}

std::string pathOf(const navsys::TRefPtr<navsys::CGraphImage>& image) {
    // Answers "null" for an invalid image, otherwise the path the probe context was asked to load.
    return image.isValid() ? static_cast<CProbeImage*>(image.get())->path : std::string("null");
}

TEST(ImgResMgr, IdsResolveThroughTheDatabaseAndLoadOnce) {
    TempAppDirectory app;
    writeImageDatabase(app);
    CImgResMgr manager;
    CImgRes early(manager, 200104);  // made before the database was opened
    manager.open("imgres.db");
    ASSERT_TRUE(manager.isOpen());
    CProbeGraphContext context;
    CImgRes again(manager, 200104);
    // Handles for one id share an entry, and the path is resolved when an image is first asked
    // for.
    EXPECT_EQ(early.entry(), again.entry());
    // Forward slashes in the stored name come back as backslashes.
    EXPECT_EQ(pathOf(early.getImage(context)), "images\\settings\\day.png");
    EXPECT_EQ(pathOf(again.getImage(context)), "images\\settings\\day.png");
    // Two requests for the same id load the file once.
    EXPECT_EQ(context.loadedPaths.size(), 1u);

    const struct {
        long long id;
        const char* path;
        std::size_t loads;
    } cases[] = {{-5, "images\\minus.png", 1}, {210001, "null", 1}, {999, "null", 0},
                 {666, "null", 0},             {667, "null", 0},    {668, "null", 0}};
    for (const auto& c : cases) {
        context.loadedPaths.clear();
        CImgRes image(manager, c.id);
        EXPECT_EQ(pathOf(image.getImage(context)), c.path) << c.id;
        EXPECT_EQ(context.loadedPaths.size(), c.loads) << c.id;
    }
    // A missing picture is looked up again.
    context.loadedPaths.clear();
    CImgRes missing(manager, 210001);
    missing.getImage(context);
    EXPECT_EQ(context.loadedPaths.size(), 1u);
    // A default-constructed handle has no manager and answers null.
    EXPECT_EQ(pathOf(CImgRes().getImage(context)), "null");
}

TEST(ImgResMgr, WithoutTheDatabaseEveryPictureIsNull) {
    TempAppDirectory app;
    app.write("images/settings/day.png", "png");
    CImgResMgr manager;
    manager.open("imgres.db");
    // With no imgres.db, open leaves the manager closed, and no id leads to a load attempt.
    EXPECT_FALSE(manager.isOpen());
    CProbeGraphContext context;
    EXPECT_EQ(pathOf(CImgRes(manager, 200104).getImage(context)), "null");
    EXPECT_TRUE(context.loadedPaths.empty());
}

TEST(ImgResMgr, FileNamesMustStayInsideTheApplicationDirectory) {
    const struct {
        const char* name;
        bool inside;
    } cases[] = {{"images/a.png", true},   {"a..b.png", true},    {"..", false},        {"../a.png", false},
                 {"images\\..\\..\\a.png", false}, {"/abs.png", false}, {"\\abs.png", false}, {"c:a.png", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CImgResMgr::isInsideAppDirectory(c.name), c.inside) << c.name;
}

}  // namespace
