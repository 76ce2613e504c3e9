// Any users.json gives the operators with plain passwords, or a reason it
// cannot be used; reading never writes the file.
#include "FileFuzz.h"
#include "FuzzSupport.h"
#include "storage/UserRules.h"
#include "storage/UsersFile.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::folder();
    fuzz::silenceLogs();
    fuzz::silenceQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::fileWith(QStringLiteral("users.json"), data, size);
    const UsersFile::Result users = UsersFile::read(path);
    fuzz::check(QFileInfo(path).size() == qint64(size));
    if (users.status != UsersFile::Status::Read) {
        fuzz::check(users.status == UsersFile::Status::Empty || !users.problem.isEmpty());
        return 0;
    }
    for (const UserInfo &user : users.users)
        fuzz::sink = fuzz::sink + int(UserRules::nameProblem(user.name)) +
                     int(UserRules::passwordProblem(user.password));
    fuzz::sink = fuzz::sink + UsersFile::listsNoUser(path);
    return 0;
}
