#include "support/panel_fixture.h"

#include "support/files.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace zephra::test {

namespace {

// Runs the event loop until `done` holds, looking again whenever the window
// shows a new state; false when the bound passed first.
template<typename Done> bool runUntil(Form1 &form, Done done)
{
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&form, &Form1::stateShown, &loop, [&] {
        if (done())
            loop.quit();
    });
    bound.start(10000);
    // What quit the loop may have been followed by more (a key's command
    // after a hold's end): it runs again until `done` holds when it returns.
    while (!done() && bound.isActive())
        loop.exec();
    return done();
}

} // namespace

bool settled(Form1 &form)
{
    return runUntil(form, [&form] { return !form.session().snapshot().busy; });
}

bool holdOver(Form1 &form)
{
    return runUntil(form, [&form] {
        const PanelSnapshot state = form.session().snapshot();
        return !state.held && !state.busy;
    });
}

PanelFixture::PanelFixture(const std::string &settings)
{
    std::filesystem::create_directories(configDir());
    writeFile("ZEPHRA.SET", settings);
    writeFile("ports.conf", "COM1 = " + pty.devicePath() + "\n");
}

PanelFixture::~PanelFixture()
{
    form.reset();
}

std::string PanelFixture::configDir() const
{
    return dir.path().toStdString() + "/zephra";
}

void PanelFixture::writeFile(const std::string &name, const std::string &bytes) const
{
    writeBytes(configDir() + "/" + name, bytes);
}

MSComm::Options PanelFixture::commOptions() const
{
    // Never the host's lock folders: a test's lock files stay in its folder.
    MSComm::Options options;
    options.lockDirs = {dir.path().toStdString()};
    return options;
}

Form1 &PanelFixture::open()
{
    form = std::make_unique<Form1>(toolkit, configDir(), commOptions());
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("panel window not exposed");
    return *form;
}

} // namespace zephra::test
