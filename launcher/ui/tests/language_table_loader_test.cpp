// Language files into the UI kit's text table.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "ui/LanguageFileTextQuery.h"

using DuiLib::CResourceManager;

namespace {

class LanguageTable : public ::testing::Test {
 protected:
  // The resource manager is one instance for the whole process, so texts loaded by an earlier test
  // would still answer here.
  void SetUp() override { table().ResetTextMap(); }
  static CResourceManager& table() { return CResourceManager::GetInstance(); }
};

}  // namespace

TEST_F(LanguageTable, StringsBecomeTextsAndEmptyOrNonStringValuesShowTheirId) {
  // Covers each kind of value in one object. The u entry mixes a JSON escape, resolved by the JSON
  // reader, with raw UTF-8 bytes for U+63D0 and U+793A, and both must end up as the same wide
  // text.
  EXPECT_TRUE(table().LoadLanguageJson(
      "{\"OK\": \"Okay\", \"Notice\": \"\", \"n\": 3, \"obj\": {\"a\": 1}, \"\": \"nameless\","
      " \"cause:\": \"Ursache:\", \"u\": \"\\u00dcbersicht \xe6\x8f\x90\xe7\xa4\xba\"}"));
  EXPECT_EQ(table().GetText(L"OK"), L"Okay");
  EXPECT_EQ(table().GetText(L"Notice"), L"Notice");
  EXPECT_EQ(table().GetText(L"n"), L"n");
  EXPECT_EQ(table().GetText(L"obj"), L"obj");
  EXPECT_EQ(table().GetText(L"cause:"), L"Ursache:");
  EXPECT_EQ(table().GetText(L"u"), L"\u00dcbersicht \u63d0\u793a");
  // Asked with HasText because GetText falls back to the id, which for an empty id could not be
  // told from an empty text.
  EXPECT_FALSE(table().HasText(L""));
  EXPECT_EQ(table().GetText(L"never loaded"), L"never loaded");
  // Ids compare with case.
  EXPECT_EQ(table().GetText(L"ok"), L"ok");
}

// A load merges into the table: ids in the new file are overwritten, and the others keep the text
// of the previous language.
TEST_F(LanguageTable, SwitchingLanguagesKeepsIdsTheNewFileLacks) {
  table().LoadLanguageJson("{\"cause:\": \"Ursache:\", \"OK\": \"Gut\"}");
  table().LoadLanguageJson("{\"OK\": \"Bien\"}");
  EXPECT_EQ(table().GetText(L"OK"), L"Bien");
  EXPECT_EQ(table().GetText(L"cause:"), L"Ursache:");
}

// The result does not tell whether a file was used, so the test compares the texts after each
// load.
TEST_F(LanguageTable, InvalidFilesChangeNothingAndStillAnswerTrue) {
  table().LoadLanguageJson("{\"OK\": \"Gut\", \"Notice\": \"Hinweis\"}");
  const char* invalid[] = {
      "{\"OK\": \"Bien\", \"Notice\": \"Avis\",}",  // trailing comma
      "{\"OK\": \"Bien\"",                          // cut off
      "[\"OK\", \"Bien\"]",                         // array root
      "\"OK\"",                                     // a single value
      "42",
      "",
      "{\"OK\": \"Bien\"} trailing",
  };
  // Nested past the JSON reader's limit, which throws rather than fails.
  const std::string nested = std::string(1001, '[') + std::string(1001, ']');
  // The valid OK member stands before the part that is too deep, so a loader that stored members
  // while still reading would leave "Bien" behind.
  const std::string nestedMember = "{\"OK\": \"Bien\", \"deep\": " + nested + "}";
  // Holds bare pointers, so nested and nestedMember must stay alive and unchanged until the loop
  // ends.
  std::vector<const char*> texts(std::begin(invalid), std::end(invalid));
  texts.push_back(nested.c_str());
  texts.push_back(nestedMember.c_str());
  for (const char* text : texts) {
    EXPECT_TRUE(table().LoadLanguageJson(text)) << text;
    EXPECT_EQ(table().GetText(L"OK"), L"Gut") << text;
    EXPECT_EQ(table().GetText(L"Notice"), L"Hinweis") << text;
  }
  EXPECT_TRUE(table().LoadLanguageJson(nullptr));
  // Still just OK and Notice: none of the rejected files added an id such as deep.
  EXPECT_EQ(table().GetTextCount(), 2u);
}

TEST_F(LanguageTable, CommentsAreAcceptedAndIgnored) {
  EXPECT_TRUE(table().LoadLanguageJson("// language file\n{ /* first */ \"OK\": \"Okay\" // end\n}"));
  EXPECT_EQ(table().GetText(L"OK"), L"Okay");
}

// The bytes FF FE can't occur in UTF-8, so the value gives no text and the lookup falls back to
// the id.
TEST_F(LanguageTable, InvalidUtf8TextShowsItsId) {
  table().LoadLanguageJson("{\"bad\": \"\xff\xfe\"}");
  EXPECT_EQ(table().GetText(L"bad"), L"bad");
}

namespace {

// One label takes its text from the skin and the other gets it from code, to compare how the two
// react to a new language.
class TextWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"UiLanguageTestWnd"; }
  std::wstring GetSkinFile() override {
    return L"<Window size=\"200,100\"><VerticalLayout>"
           L"<Label name=\"skin_text\" text=\"OK\"/><Label name=\"code_text\"/></VerticalLayout></Window>";
  }
};

}  // namespace

TEST_F(LanguageTable, SkinTextsFollowTheLanguageAndCodeTextsStayAsSet) {
  table().LoadLanguageJson("{\"OK\": \"Gut\", \"Notice\": \"Hinweis\"}");
  TextWnd wnd;
  ASSERT_NE(wnd.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  DuiLib::CControlUI* skinText = wnd.FindControl(L"skin_text");
  DuiLib::CControlUI* codeText = wnd.FindControl(L"code_text");
  // Notice is also an id in the table, so a lookup of texts set by code would show up as "Hinweis"
  // or "Avis".
  codeText->SetText(L"Notice");
  EXPECT_EQ(skinText->GetText(), L"Gut");
  table().LoadLanguageJson("{\"OK\": \"Bien\", \"Notice\": \"Avis\"}");
  // The window got no message in between: the skin's text is looked up as an id when it is read.
  EXPECT_EQ(skinText->GetText(), L"Bien");
  EXPECT_EQ(codeText->GetText(), L"Notice");
  ::DestroyWindow(wnd);
}
