#pragma once

#include <memory>
#include <string>

class PELTIXAssoc;

// Serves one association on a detached thread of its own and deletes itself when done.
class AssocThread {
public:
    explicit AssocThread(PELTIXAssoc* association);  // takes ownership
    virtual ~AssocThread();
    AssocThread(const AssocThread&) = delete;
    AssocThread& operator=(const AssocThread&) = delete;

    // An association without a command for this long is ended.
    static const int kIdleSeconds = 180;

    virtual void run();
    // Starts the thread, which owns the worker from then on. False when no thread could be
    // started; the worker (and its association) is then deleted here.
    static bool start(AssocThread* worker);

protected:
    // Serves commands until the association ends. The configuration hears of the end however it
    // comes, an error included; the thread deletes the worker once run() is left.
    void ServeAssociation();

    std::unique_ptr<PELTIXAssoc> association;

private:
    // The command loop of ServeAssociation.
    void ServeCommands();

    unsigned abortsAtStart;
};

// A worker for a connection that has yet to send its association request.
class ConnectedAssocThread : public AssocThread {
public:
    ConnectedAssocThread(PELTIXAssoc* association, const std::string& aeTitle);
    ~ConnectedAssocThread() override;
    void run() override;

private:
    std::string aeTitle;
};
