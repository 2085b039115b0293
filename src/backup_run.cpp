#include "backup_run.h"

#include <ctime>
#include <exception>

#include "command_line.h"
#include "interruption.h"
#include "log.h"
#include "remote/ssh_authentication.h"
#include "remote/ssh_key.h"
#include "remote/ssh_session.h"

namespace remote_backup {
namespace {

bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// Logs in with the one mode the options select: a key file, else a
// password, else the user's default keys. No other mode is tried.
void open_connection(SshSession& session, const arguments& args) {
  if (has_text(args.private_key)) {
    const SshKey key = load_rsa_private_key(*args.private_key);  // before any network traffic
    session.connect(args.hostname, args.port, args.username);
    authenticate_with_key(session, args.username, key);
    logger.info("Connexion SSH établie avec " + args.hostname + " via clé SSH.");
  } else if (has_text(args.password)) {
    session.connect(args.hostname, args.port, args.username);
    authenticate_with_password(session, args.username, *args.password);
    logger.info("Connexion SSH établie avec " + args.hostname + " via mot de passe.");
  } else {
    session.connect(args.hostname, args.port, args.username);
    authenticate_with_default_keys(session, args.username);
    logger.info("Connexion SSH établie avec " + args.hostname + " via clé SSH par défaut.");
  }
}

// Closes the connection and says so on every way out of the connection
// block: normal end, an error, or an interruption.
class ClosingStep {
 public:
  explicit ClosingStep(SshSession& session) : session_(session) {}
  ClosingStep(const ClosingStep&) = delete;
  ClosingStep& operator=(const ClosingStep&) = delete;
  ~ClosingStep() {
    session_.close();
    logger.info("Connexion SSH fermée.");
  }

 private:
  SshSession& session_;
};

void run_connection_block(const arguments& args) {
  catch_interruptions();
  SshSession session;
  const ClosingStep closing_step(session);
  try {
    open_connection(session, args);
  } catch (const std::exception& error) {
    logger.error(std::string("Une erreur s'est produite : ") + error.what());
  }
}

}  // namespace

std::string generate_archive_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("backup_") + stamp + ".tar.gz";
}

void main(int argc, char* argv[]) {
  const arguments args = parse_arguments(argc, argv);
  const std::string archive_name = generate_archive_name();
  logger.info("Nom de l'archive généré : " + archive_name);
  run_connection_block(args);
}

}  // namespace remote_backup
