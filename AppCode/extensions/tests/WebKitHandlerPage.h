// A meeting page on the WebKit engine (a private X server, the page from a loopback server) whose
// web process carries the window, toast, palette, login, meeting page and gateway extensions with
// their handlers and a probe
// (ProbeWebExtension.cpp). This process is the browser process: it records the process messages
// the page's handlers send, hears what page scripts report through the probe, and reaches the
// handlers and their host in the web process by probe commands. The log goes to a file of a
// throw-away bundle; the web process's lines reach it through the log queue.
#pragma once

#include "ReceivedMessages.h"
#include "app_base/testing/TestBundle.h"
#include "app_services/InternalWebServer.h"

#include "include/cef_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class PageRecorder;

class WebKitHandlerPage : public ::testing::Test {
 protected:
  WebKitHandlerPage();
  ~WebKitHandlerPage() override;
  void SetUp() override;
  void TearDown() override;

  // Runs `expression` in the page and returns what it gave as "<typeof> <JSON>", e.g.
  // "boolean true", "undefined undefined", "object {\"cx\":0}" (also one of reports()); an
  // exception gives "exception <error>".
  std::string eval(const std::string& expression);
  // Runs page script code in the page's document and waits until it has run.
  void run(const std::string& code);
  // A command to the web process's probe (outside any page call); its answer comes once what the
  // command posted to the page's thread has run.
  std::string command(const std::string& name, int a = 0, int b = 0, const std::string& text = "");
  // Waits until page scripts have reported `count` texts in all (a generous time-out is the guard).
  bool waitForReports(size_t count);
  // What page scripts reported so far, in order.
  std::vector<std::string> reports() const;
  void clearReports();

  std::vector<TReceivedMessage> received() const;
  std::vector<TReceivedMessage> received(const std::string& name) const;
  std::vector<std::string> receivedNames() const;
  void clearReceived();

  // The log, with every line the web process wrote before the call.
  std::string logText();

  TestBundle bundle;

 private:
  // Sends "done" after what was sent before has run, and waits for it.
  void waitUntilRun();

  InternalWebServer pages_;
  CefRefPtr<PageRecorder> recorder_;
  int marks_ = 0;
};
