#pragma once

#include <cstdint>

class CorePlayer;
class SecurityContext;

// Runs code in a context's name for the scope's life: sets the player's current and acting
// contexts and puts back what it found. Scopes nest; inner ones end first.
class EnterSecurityContext {
public:
    explicit EnterSecurityContext(CorePlayer* player);
    EnterSecurityContext(CorePlayer* player, SecurityContext* context);
    ~EnterSecurityContext() { Leave(); }
    EnterSecurityContext(const EnterSecurityContext&) = delete;
    EnterSecurityContext& operator=(const EnterSecurityContext&) = delete;

    void Enter(SecurityContext* context);
    void Leave();
    bool entered() const { return m_entered; }
    SecurityContext* GetSavedContext() const { return m_savedCurrent; }

private:
    CorePlayer* m_player = nullptr;
    SecurityContext* m_savedCurrent = nullptr;
    SecurityContext* m_savedActing = nullptr;
    bool m_entered = false;
};

// Work that must run with no current context (local-connection delivery); the acting context
// stays.
class ExitSecurityContext {
public:
    explicit ExitSecurityContext(CorePlayer* player);
    ~ExitSecurityContext();
    ExitSecurityContext(const ExitSecurityContext&) = delete;
    ExitSecurityContext& operator=(const ExitSecurityContext&) = delete;

private:
    CorePlayer* m_player = nullptr;
    SecurityContext* m_savedCurrent = nullptr;
};

// Sets the player's trace of requests refused for security for the scope's life.
class SecurityWarningScope {
public:
    explicit SecurityWarningScope(CorePlayer* player);
    ~SecurityWarningScope();
    SecurityWarningScope(const SecurityWarningScope&) = delete;
    SecurityWarningScope& operator=(const SecurityWarningScope&) = delete;

private:
    CorePlayer* m_player = nullptr;
    bool m_savedValue = false;
};

// Lets the local-security notice show for the scope's life.
class SecurityNoticeScope {
public:
    explicit SecurityNoticeScope(CorePlayer* player);
    ~SecurityNoticeScope();
    SecurityNoticeScope(const SecurityNoticeScope&) = delete;
    SecurityNoticeScope& operator=(const SecurityNoticeScope&) = delete;

private:
    CorePlayer* m_player = nullptr;
    bool m_savedValue = false;
};
