#include "plist/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testpeers/tempdirectory.h"

namespace {

using plist::PropertyList;

constexpr const char* kAgent = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Label</key><string>com.velnor.quenthDetector</string>
  <key>ProgramArguments</key>
  <array><string>/old/path</string><string>second</string></array>
  <key>RunAtLoad</key><true/>
  <key>Blob</key><data>AAEC</data>
</dict>
</plist>)";

TEST(PropertyListTest, ReadsNestedValuesInOrder) {
  auto list = PropertyList::parseXml(kAgent);
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->isDictionary());
  EXPECT_EQ(list->keys(), (std::vector<std::string>{"Label", "ProgramArguments", "RunAtLoad", "Blob"}));
  EXPECT_EQ(list->stringForKey("Label"), "com.velnor.quenthDetector");
  const PropertyList* args = list->find("ProgramArguments");
  ASSERT_TRUE(args && args->isArray());
  ASSERT_EQ(args->items().size(), 2u);
  EXPECT_EQ(args->items()[1].stringValue(), "second");
  EXPECT_TRUE(list->find("RunAtLoad")->boolValue());
  EXPECT_EQ(list->find("Blob")->text(), "AAEC");
  EXPECT_EQ(list->stringForKey("RunAtLoad"), std::nullopt);
  EXPECT_EQ(list->find("Missing"), nullptr);
}

TEST(PropertyListTest, RefusesWhatIsNotAPropertyList) {
  for (const char* bad : {"", "<plist>", "<html><dict/></html>", "<plist><dict><key>a</key></dict></plist>",
                          "<plist><dict><string>a</string><string>b</string></dict></plist>",
                          "<plist><mystery/></plist>", "<plist><dict/><dict/></plist>"}) {
    EXPECT_FALSE(PropertyList::parseXml(bad)) << bad;
  }
}

TEST(PropertyListTest, EditedFileIsWrittenBackWithTheRestUnchanged) {
  quenth::testpeers::TempDirectory dir("plist");
  const auto path = dir.Path() / "agent.plist";
  auto list = PropertyList::parseXml(kAgent);
  ASSERT_TRUE(list);
  list->find("ProgramArguments")->items()[0] = PropertyList::string("/new path/with <odd> & chars");
  ASSERT_TRUE(list->writeFileAtomically(path));
  auto back = PropertyList::readFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toXml(), list->toXml());
  EXPECT_EQ(back->find("ProgramArguments")->items()[0].stringValue(), "/new path/with <odd> & chars");
  EXPECT_EQ(back->find("ProgramArguments")->items()[1].stringValue(), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(PropertyListTest, OversizedOrMissingFilesAreNotRead) {
  quenth::testpeers::TempDirectory dir("plist");
  EXPECT_FALSE(PropertyList::readFile(dir.Path() / "absent.plist"));
  const auto big = dir.Path() / "big.plist";
  std::ofstream(big) << "<plist><string>" << std::string(PropertyList::kMaxFileBytes, 'x') << "</string></plist>";
  EXPECT_FALSE(PropertyList::readFile(big));
}

}  // namespace
