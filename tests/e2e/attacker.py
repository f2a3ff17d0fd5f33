"""What the other user does while root runs a script: small programs, run
as that user by the attack tests (test_attacks.py) through a Python every
user can start. Each is given by its name and arguments:

  plant DIR PID COUNT TARGET       symbolic links to TARGET under every name
                                   a script of process PID would link through
  redirect DIR TARGET READY STOP   every name that appears in DIR becomes a
                                   symbolic link to TARGET, as soon as it does
  exchange A B [A B..] READY STOP  each name A exchanged with its B, again and
                                   again, as fast as the system allows; at the
                                   end each stands where it stood
  swap_on_read FILE NEW READY      the first read of FILE's content renames
                                   NEW over the name FILE
  relink DIR                       a new directory with a hard link of every
                                   file of DIR, exchanged with DIR by a
                                   rename: the same files at the same paths,
                                   in a directory the search never listed

READY is made once the program watches; STOP ends it. The programs are
text for `python3 -c`: the checkout may lie where the other user cannot
read.
"""

PROGRAM = r'''
import ctypes, os, select, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_ACCESS, IN_MOVED_TO, IN_CREATE = 0x1, 0x80, 0x100
RENAME_EXCHANGE = 2


def watch(path, mask):
    fd = libc.inotify_init1(os.O_NONBLOCK)
    if fd < 0 or libc.inotify_add_watch(fd, os.fsencode(path), mask) < 0:
        sys.exit("inotify: %s" % os.strerror(ctypes.get_errno()))
    return fd


def events(fd, timeout):
    if not select.select([fd], [], [], timeout)[0]:
        return
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        _, mask, _, length = struct.unpack_from("iIII", data, at)
        yield mask, data[at + 16:at + 16 + length].rstrip(b"\0")
        at += 16 + length


def ready(path):
    open(path, "w").close()


def plant(folder, pid, count, target):
    for k in range(int(count) + 1):
        os.symlink(target, os.path.join(folder, ".zwil-link-%s-%d" % (pid, k)))


def redirect(folder, target, ready_file, stop):
    fd = watch(folder, IN_CREATE | IN_MOVED_TO)
    ready(ready_file)
    own = 0
    while not os.path.exists(stop):
        for _, name in events(fd, 0.05):
            if name.startswith(b".att-"):
                continue
            own += 1
            link = os.path.join(os.fsencode(folder), b".att-%d" % own)
            try:
                os.symlink(target, link)
                os.rename(link, os.path.join(os.fsencode(folder), name))
            except OSError:
                pass


def exchange(*names_ready_stop):
    names, ready_file, stop = names_ready_stop[:-2], names_ready_stop[-2], names_ready_stop[-1]
    pairs = [(os.fsencode(a), os.fsencode(b)) for a, b in zip(names[::2], names[1::2])]
    turns = {pair: 0 for pair in pairs}
    ready(ready_file)
    while not os.path.exists(stop):
        for _ in range(200):
            for a, b in pairs:
                if libc.renameat2(-100, a, -100, b, RENAME_EXCHANGE) == 0:
                    turns[(a, b)] += 1
    for (a, b), n in turns.items():
        if n % 2:
            libc.renameat2(-100, a, -100, b, RENAME_EXCHANGE)


def swap_on_read(path, new, ready_file):
    fd = watch(path, IN_ACCESS)
    ready(ready_file)
    while True:
        for _ in events(fd, 60):
            os.rename(new, path)
            return


def relink(folder):
    new = folder + ".new"
    os.mkdir(new)
    for name in os.listdir(folder):
        os.link(os.path.join(folder, name), os.path.join(new, name))
    if libc.renameat2(-100, os.fsencode(folder), -100, os.fsencode(new), RENAME_EXCHANGE) != 0:
        sys.exit("renameat2: %s" % os.strerror(ctypes.get_errno()))


globals()[sys.argv[1]](*sys.argv[2:])
'''
