// The ToastManager and ToastWindow extensions from a page on WebKit, through the objects of their
// script texts: the toast messages the browser process receives, the ids, and the page's event
// handler. The handler lives in the web process; the probe's commands give it the clicks and
// time-outs there.
#include "WebKitHandlerPage.h"

#include "extensions/ExtensionTypes.h"

class ToastExtensionTest : public WebKitHandlerPage {
 protected:
  // The id of a new plain toast, as the page got it.
  unsigned newToastId() {
    std::string r = eval("QuenthToastManager.createToast('t', 'm', false, '', '', 'info')");
    return r.rfind("number ", 0) == 0 ? static_cast<unsigned>(std::stoul(r.substr(7))) : 0;
  }
};

TEST_F(ToastExtensionTest, ToastsAreAskedForWithIdsThatOnlyGrow) {
  EXPECT_EQ(eval("QuenthToastManager.initToastManager()"), "boolean true");
  const unsigned first = newToastId();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(eval("QuenthToastManager.createToast('Chat message', 'Hello', true, 'Reply', 'Later', 'warning')"),
            "number " + std::to_string(first + 1));
  EXPECT_EQ(eval("QuenthToastManager.createTimedToast('Guest entry', 'Bob waits', false, 'Admit', '', 5000, 'nonsense')"),
            "number " + std::to_string(first + 2));
  EXPECT_EQ(eval("QuenthToastManager.createToast()"), "number " + std::to_string(first + 3));
  ASSERT_EQ(receivedNames(), (std::vector<std::string>{"inittoastmanager", "createToast", "createToast", "createToast",
                                                       "createToast"}));
  EXPECT_EQ(received("inittoastmanager")[0].arguments->GetSize(), 0u);
  auto toasts = received("createToast");
  auto chat = toasts[1].arguments;
  ASSERT_EQ(chat->GetSize(), 7u);
  EXPECT_EQ(chat->GetString(0).ToString(), "Chat message");
  EXPECT_EQ(chat->GetString(1).ToString(), "Hello");
  EXPECT_TRUE(chat->GetBool(2));
  EXPECT_EQ(chat->GetString(3).ToString(), "Reply");
  EXPECT_EQ(chat->GetString(4).ToString(), "Later");
  EXPECT_EQ(chat->GetInt(5), 0);  // no period
  EXPECT_EQ(chat->GetInt(6), static_cast<int>(first + 1));
  auto timed = toasts[2].arguments;
  EXPECT_EQ(timed->GetInt(5), 5000);
  EXPECT_FALSE(timed->GetBool(2));
  EXPECT_EQ(timed->GetString(4).ToString(), "");
  // Missing texts are empty ones.
  auto bare = toasts[3].arguments;
  EXPECT_EQ(bare->GetString(0).ToString(), "");
  EXPECT_FALSE(bare->GetBool(2));
  EXPECT_EQ(bare->GetInt(6), static_cast<int>(first + 3));
}

TEST_F(ToastExtensionTest, RefusedToastsUseNoId) {
  const unsigned before = newToastId();
  clearReceived();
  const char* calls[] = {
      "QuenthToastManager.createToast(5, 'm')",
      "QuenthToastManager.createToast('t', 'm', 'yes')",
      "QuenthToastManager.createToast('t', 'm', false, '', '', 3)",
      "QuenthToastManager.createTimedToast('t', 'm', false, '', '')",
      "QuenthToastManager.createTimedToast('t', 'm', false, '', '', -1)",
      "QuenthToastManager.createTimedToast('t', 'm', false, '', '', 2.5)",
      "quenthApp.ToastManager.createToast('t', 'm')",  // no manager object first
  };
  for (const char* call : calls) EXPECT_EQ(eval(call), "number 0") << call;
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(newToastId(), before + 1);
  const std::string log = logText();
  EXPECT_NE(log.find("createToast ignored: expected arguments"), std::string::npos);
  EXPECT_NE(log.find("createTimedToast ignored: expected arguments"), std::string::npos);
}

TEST_F(ToastExtensionTest, ToastWindowsAreRemovedByTheirId) {
  EXPECT_EQ(eval("new QuenthToastWindow(7).removeToast()"), "boolean true");
  EXPECT_EQ(eval("quenthApp.ToastWindow.removeToast({})"), "boolean true");
  EXPECT_EQ(eval("quenthApp.ToastWindow.removeToast({toastWindowId: 'x'})"), "boolean true");
  EXPECT_EQ(eval("quenthApp.ToastWindow.removeToast()"), "boolean false");
  EXPECT_EQ(eval("new QuenthToastWindow(3).initToastWindow()"), "boolean true");
  EXPECT_EQ(eval("new QuenthToastWindow(3).showToast()"), "undefined undefined");
  EXPECT_EQ(eval("QuenthToastManager.closeAllToasts()"), "number 0");
  EXPECT_EQ(eval("QuenthToastManager.visibleToastCount()"), "number 0");
  auto removed = received("removeToast");
  ASSERT_EQ(receivedNames(), (std::vector<std::string>{"removeToast", "removeToast", "removeToast"}));
  EXPECT_EQ(removed[0].arguments->GetInt(0), 7);
  EXPECT_EQ(removed[1].arguments->GetInt(0), 0);
  EXPECT_EQ(removed[2].arguments->GetInt(0), 0);
}

TEST_F(ToastExtensionTest, ClicksAndTimeOutsReachTheEventHandlerUntilItIsCleared) {
  run("QuenthToastManager.setEventHandler(function (id, part) { quenthApp.probe.report(id + ' ' + part); });");
  command("toastClicked", 4, kClickButton2);
  command("toastClicked", 4, kClickCloseButton);
  command("toastClicked", 5, 9);
  command("toastTimedOut", 6);
  EXPECT_EQ(reports(), (std::vector<std::string>{"4 Button2", "4 CloseButton", "5 Unknown", "6 toastTimedOut"}));
  EXPECT_EQ(eval("QuenthToastManager.setEventHandler('not a function')"), "undefined undefined");
  clearReports();
  command("toastClicked", 4, kClickButton1);
  EXPECT_TRUE(reports().empty());
  EXPECT_TRUE(received().empty());
}
