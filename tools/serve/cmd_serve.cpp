// SPDX-License-Identifier: Apache-2.0
// sdtcard serve: the reader for pages in a browser on this machine, over HTTP on the
// loopback addresses only.
#include "commands.h"
#include "demo_page.h"
#include "exit_codes.h"
#include "messages.h"
#include "serve_access.h"
#include "serve_config.h"
#include "serve_http.h"
#include "serve_peers.h"
#include "serve_service.h"

#include <csignal>
#include <memory>
#include <pthread.h>
#include <unistd.h>

namespace sdtcard {

namespace {

// Turns the command line into a running service and keeps it up until SIGINT or SIGTERM.
// addServeCommand() ties the options to one shared ServeOptions, and the callback it returns
// passes that to run(). There the configuration files and the options are merged into one set of
// origins and one of users, from which the access policy and the HTTP front over the reader
// service are built. The order in run() matters: signals are blocked before service and front
// start, and the policy learns its port between binding and serving.
constexpr int kDefaultListenPort = 17480;

// An option left out of the command line keeps the value given here. The 200 of pollMs is repeated
// by hand in the help of --poll-ms, so the two have to change together.
struct ServeOptions {
    ReaderOptions reader;
    LogOptions log;
    int listenPort = kDefaultListenPort;
    int pollMs = 200;
    std::vector<std::string> allowOrigins;
    std::vector<std::string> allowUsers;
    bool requireOrigin = false;
    bool plainHttp = false;
    bool demo = false;
};

// Bad options or configuration end with kExitUsage, a port that cannot be served with
// kExitNoListen. Otherwise this returns only after a stop signal.
int run(const ServeOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error, kLogInfo))
        return fail(kExitUsage, error);
    ServeConfig config;
    if (!readServeConfig(serveConfigFiles(), o.plainHttp, config, error))
        return fail(kExitUsage, error);
    // This check is made here and not while parsing, because it depends on
    // --unsafe-allow-http-origins, which may stand later on the command line. Origins from the
    // files had the same check in readServeConfig().
    for (const std::string& origin : o.allowOrigins)
        if (!o.plainHttp && plainHttpElsewhere(origin))
            return fail(kExitUsage, format(tr("--allow-origin %s"), plainHttpProblem(origin).c_str()));
    std::set<std::string>& origins = config.origins;
    origins.insert(o.allowOrigins.begin(), o.allowOrigins.end());
    // A plain http origin on another host gets this far only with --unsafe-allow-http-origins;
    // both sources refuse it otherwise.
    for (const std::string& origin : origins)
        if (plainHttpElsewhere(origin))
            serveLog(format(tr("warning: %s is allowed over plain http: anyone on the way between its server and "
                               "the browser can change that page and read cards with it"),
                            origin.c_str()));
    std::set<uid_t>& users = config.users;
    // The service's own user is let in whatever the files and options say.
    users.insert(getuid());
    for (const std::string& user : o.allowUsers) {
        uid_t uid = 0;
        if (userId(user, uid)) // checked when parsed
            users.insert(uid);
    }
    // The stop signals are taken by this thread alone, from sigwait: every thread started
    // from here on inherits them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the other side has closed then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // Locals are destroyed in reverse order, so the policy and the reader service outlive the
    // front that is built on them.
    AccessPolicy access(origins, o.requireOrigin);
    ReaderService service(o.reader, o.pollMs);
    HttpFront front(service, access, o.demo ? demoPage() : "", users);
    // On both loopback addresses or not at all: a page asking for localhost must not reach
    // whoever holds the other one.
    if (!front.bind(o.listenPort, error))
        return fail(kExitNoListen, format(tr("%s; not serving"), error.c_str()));
    // With --listen-port 0 the real port is known only after bind(). Before this call the policy
    // has no host names and check() refuses every request, so it has to come before front.start().
    access.listening(front.port(), o.demo);
    service.start();
    if (!front.start(error))
        return fail(kExitNoListen, error);
    const std::string where = "http://127.0.0.1:" + std::to_string(front.port());
    const std::string demo = o.demo ? format(tr("; the demo page at %s/demo"), where.c_str()) : "";
    serveLog(format(tr("listening on %s and http://[::1]:%d, polling the reader every %d ms; %zu origin(s) allowed%s"),
                    where.c_str(), front.port(), o.pollMs, origins.size(), demo.c_str()));
    // Standard output carries the address alone, so a program that started the service with port 0
    // can read it. The flush is needed because output to a pipe is buffered.
    std::printf("%s\n", where.c_str());
    std::fflush(stdout);
    int sig = 0;
    // A stop signal that arrived since the blocking above is still pending and is taken here at
    // once, so none is lost during start-up.
    sigwait(&stopSignals, &sig);
    serveLog(tr("stopping"));
    service.stop();
    front.stop();
    return kExitOk;
}

} // namespace

Command addServeCommand(CLI::App& program)
{
    // Parsing fills these options after this function has returned, so they live on the heap; the
    // callback's copy of the pointer keeps them alive until run().
    auto o = std::make_shared<ServeOptions>();
    CLI::App* app = program.add_subcommand("serve", tr(kServeSummary));
    addReaderOptions(*app, o->reader, ReaderDefault::FirstUsb);
    addLogOptions(*app, o->log);
    app->add_option("--listen-port", o->listenPort,
                    format(tr("the TCP port on the loopback addresses (default %d; 0: any free port, printed on "
                              "standard output)"),
                           kDefaultListenPort))
        ->check(CLI::Range(0, 65535))
        ->type_name("N");
    app->add_option("--poll-ms", o->pollMs,
                    tr("how often the reader is asked for a card, for the event stream (default 200)"))
        ->check(CLI::Range(20, 60000))
        ->type_name("MS");
    app->add_option("--allow-origin", o->allowOrigins,
                    tr("answer pages of this origin, for example https://desk.example.org (repeatable; more in "
                       "/etc/zuzarizez/serve.conf and $XDG_CONFIG_HOME/zuzarizez/serve.conf)"))
        ->type_name("ORIGIN")
        ->check(CLI::Validator(originProblem, ""))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app->add_option("--allow-user", o->allowUsers,
                    tr("let processes of this user connect too, by name or uid (repeatable; also allow-user in "
                       "serve.conf); without it, only this service's own user's"))
        ->type_name("USER")
        ->check(CLI::Validator(
            [](const std::string& user) {
                uid_t uid = 0;
                return userId(user, uid) ? std::string() : format(tr("no user '%s' on this machine"), user.c_str());
            },
            ""))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app->add_flag("--unsafe-allow-http-origins", o->plainHttp,
                  tr("allow origins on other hosts over plain http too (unsafe: whoever is on the network between "
                     "that page's server and the browser can read cards through it)"));
    app->add_flag("--require-origin", o->requireOrigin, tr("refuse requests that name no origin (local programs)"));
    app->add_flag("--demo", o->demo, tr("serve a demonstration page at /demo"));
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
