"""What a function of the game's code-and-data image does with constants.

The image is split into functions by a linear sweep (a function ends at the
first `jr ra` past every forward branch it holds; words that are no VR4300
instruction end a candidate without one, and the words after them up to the
next zero word are data; so do four zero words in a row, the padding after a
table whose words all decode). Each function is then run over its
control-flow graph with a small value tracking: registers, float registers and
the function's own stack slots hold constants (lui/addiu/ori pairs and the
like), a constant base plus an unknown index, or a value loaded from a known
address (or from a known base plus an index). A few distinct states are kept per instruction, so that two calls the
compiler merged into one still show their own argument pairs. The facts are
the calls with the arguments known at each, the loads and stores from constant
addresses, and every constant the code forms.
"""

import struct

IMAGE_VRAM = 0x80000400  # the code-and-data image's N64 address
IMAGE_ROM = 0x1000       # and its place in the ROM
MAIN_BEGIN = 0x80000450  # the main code section
IMAGE_END = 0x800E29C0   # the first zero-initialised address

JR_RA = 0x03E00008
SWEEP_LIMIT = 8192   # instructions in one function at most
STATES_PER_POINT = 8  # distinct states kept per instruction before they merge
STEP_LIMIT = 200000  # instruction visits per function at most
PADDING_WORDS = 4  # zero words in a row that no function body holds

# Registers a callee may change: at, v0-v1, a0-a3, t0-t9, ra; the even float
# registers below f20 too.
CALLER_SAVED = [("r", n) for n in (1, 2, 3, 4, 5, 6, 7, *range(8, 16), 24, 25, 31)] + \
    [("f", n) for n in range(0, 20)]
SPECIAL_VALID = {0, 2, 3, 4, 6, 7, 8, 9, 0xC, 0xD, 0xF, *range(0x10, 0x28), *range(0x2A, 0x35), 0x36, 0x38,
                 0x3A, 0x3B, 0x3C, 0x3E, 0x3F}
REGIMM_VALID = {0, 1, 2, 3, 8, 9, 0xA, 0xB, 0xC, 0xE, 0x10, 0x11, 0x12, 0x13}
PRIMARY_INVALID = {0x12, 0x13, 0x1C, 0x1D, 0x1E, 0x1F, 0x32, 0x33, 0x36, 0x3A, 0x3B, 0x3E}
LOADS = {0x20: "s8", 0x21: "s16", 0x23: "u32", 0x24: "u8", 0x25: "u16", 0x27: "u32", 0x37: "u64", 0x22: "u32",
         0x26: "u32", 0x1A: "u64", 0x1B: "u64", 0x30: "u32", 0x34: "u64"}
STORES = {0x28: 1, 0x29: 2, 0x2B: 4, 0x3F: 8, 0x2A: 4, 0x2E: 4, 0x2C: 8, 0x2D: 8, 0x38: 4, 0x3C: 8}


class Image:
    """The code-and-data image read from a ROM in big-endian order."""

    def __init__(self, rom):
        self.data = rom[IMAGE_ROM:IMAGE_ROM + (IMAGE_END - IMAGE_VRAM)]
        self.end = IMAGE_VRAM + len(self.data)
        # Every aligned word decoded once: the sweep and the value tracking
        # read each instruction many times.
        self._count = len(self.data) // 4
        self._words = struct.unpack(f">{self._count}I", self.data[:4 * self._count])

    def holds(self, address, size=1):
        return IMAGE_VRAM <= address and address + size <= self.end

    def bytes_at(self, address, size):
        if not self.holds(address, size):
            return None
        offset = address - IMAGE_VRAM
        return self.data[offset:offset + size]

    def word(self, address):
        index = (address - IMAGE_VRAM) >> 2
        if address & 3 == 0 and 0 <= index < self._count:
            return self._words[index]
        raw = self.bytes_at(address, 4)
        return None if raw is None else int.from_bytes(raw, "big")


def valid(word):
    op = word >> 26
    rs, rt = (word >> 21) & 31, (word >> 16) & 31
    if op in PRIMARY_INVALID:
        return False
    if op == 0:
        return (word & 0x3F) in SPECIAL_VALID
    if op == 1:
        return rt in REGIMM_VALID
    if op == 0x0F:
        return rs == 0
    if op == 0x10:
        return rs in (0, 1, 4, 5, 0x10)
    if op == 0x11:
        return rs in (0, 1, 2, 4, 5, 6, 8, 0x10, 0x11, 0x14, 0x15) and (rs != 8 or rt < 4)
    return True


def branch_target(word, pc):
    """The target of a conditional branch at pc, or None."""
    op, rs, rt = word >> 26, (word >> 21) & 31, (word >> 16) & 31
    imm = word & 0xFFFF
    simm = imm - 0x10000 if imm & 0x8000 else imm
    if op in (4, 5, 6, 7, 0x14, 0x15, 0x16, 0x17) or (op == 1 and rt in (0, 1, 2, 3, 0x10, 0x11, 0x12, 0x13)) or \
            (op == 0x11 and rs == 8):
        return (pc + 4 + (simm << 2)) & 0xFFFFFFFF
    return None


def is_likely(word):
    op, rs, rt = word >> 26, (word >> 21) & 31, (word >> 16) & 31
    return op in (0x14, 0x15, 0x16, 0x17) or (op == 1 and rt in (2, 3, 0x12, 0x13)) or \
        (op == 0x11 and rs == 8 and rt in (2, 3))


def jump_target(word, pc):
    return ((pc + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2)


# The first byte of a big-endian jal word (opcode 3 in its top six bits) is
# 0x0C to 0x0F: those bytes map to 1, every other to 0.
_JAL_FIRST_BYTES = bytes(1 if byte >> 2 == 3 else 0 for byte in range(256))


def _jal_addresses(image, address):
    """The address of every jal among the aligned words from address (aligned)
    to the image's end, found by their first bytes rather than word by word."""
    first = max(0, (address - IMAGE_VRAM) >> 2)
    marks = image.data[4 * first:4 * image._count:4].translate(_JAL_FIRST_BYTES)
    at = marks.find(1)
    while at >= 0:
        yield IMAGE_VRAM + 4 * (first + at)
        at = marks.find(1, at + 1)


def sweep_functions(image):
    """[(start, end)] of the functions a linear sweep of the main code finds."""
    functions = []
    # Where a jal of the image leads: a j there is a tail call, which ends its
    # function like a return once no branch reaches past it.
    called = {jump_target(image.word(at), at) for at in _jal_addresses(image, MAIN_BEGIN)}
    pc = MAIN_BEGIN
    # A function starts where the code begins, after a function or padding
    # (zero words), or where a jal leads; never right after a word that is no
    # instruction, which is data (a table of small bytes decodes as valid
    # words and jumps often enough).
    may_start = True
    # Every address the sweep reads is aligned and inside the image: its word
    # is taken from the decoded words directly.
    words = image._words
    while pc + 8 <= image.end:
        word = words[(pc - IMAGE_VRAM) >> 2]
        if word == 0:
            may_start = True
            pc += 4
            continue
        if not valid(word) or not (may_start or pc in called):
            may_start = False
            pc += 4
            continue
        reach, at, end, zeros = pc, pc, None, 0
        while at + 8 <= image.end and at - pc < 4 * SWEEP_LIMIT:
            w = words[(at - IMAGE_VRAM) >> 2]
            if not valid(w):
                break
            # a run of zero words before any return is padding after data
            # whose words happen to decode, not a function's body
            zeros = zeros + 1 if w == 0 else 0
            if zeros == PADDING_WORDS:
                at -= 4 * (PADDING_WORDS - 1)  # the scan goes on at the padding
                break
            target = branch_target(w, at)
            tail_call = False
            if target is None and w >> 26 == 2:
                target = jump_target(w, at)
                if target in called or not pc < target < at + 4 * SWEEP_LIMIT:
                    target, tail_call = None, True
            if target is not None and target > reach:
                reach = target
            # Past every branch target, an unconditional transfer ends the
            # function: a return, a tail call, or a jump back into it.
            always = w == JR_RA or tail_call or w >> 26 == 2 or (w >> 16) == 0x1000
            if always and at >= reach:
                end = at + 8
                break
            at += 4
        if end is None:
            pc, may_start = (at, True) if zeros == PADDING_WORDS else (at + 4, False)
            continue
        functions.append((pc, end))
        pc, may_start = end, True
    return functions


def s16(value):
    return value - 0x10000 if value & 0x8000 else value


class Call:
    def __init__(self, site, target, state):
        self.site = site
        self.target = target
        self.state = state

    def arg(self, n):
        """Argument n (0-based) as the o32 convention places a word of it."""
        if n < 4:
            return self.state.get(("r", 4 + n))
        sp = self.state.get(("r", 29))
        if not isinstance(sp, tuple) or sp[0] != "sp":
            return None
        return self.state.get(("s", sp[1] + 4 * n))

    def signed_arg(self, n):
        value = self.arg(n)
        if isinstance(value, int):
            return value - (1 << 32) if value & 0x80000000 else value
        return value


class Facts:
    """The calls, constant-address reads and writes and constants of one function."""

    def __init__(self, start, end):
        self.start, self.end = start, end
        self.calls = []
        self.loads = set()    # (kind, address, indexed)
        self.stores = set()   # (size, address, value) to constant addresses
        # (size, offset, value) of known values (a constant, or a constant
        # base with an index) stored through an unknown base
        self.field_stores = set()
        self.constants = set()

    def call_sets(self):
        return {c.target for c in self.calls}


def _read(state, reg):
    if reg == 0:
        return 0
    return state.get(("r", reg))


def _set(state, loc, value):
    if loc == ("r", 0):
        return
    if value is None:
        state.pop(loc, None)
    else:
        state[loc] = value


def _address_base(value):
    """The lowest address value may be: itself for a constant address, the
    base of a constant base plus an index; None for anything else."""
    if isinstance(value, int) and value >= 0x80000000:
        return value
    if _is_index(value):
        return value[1]
    return None


def _is_load(value):
    return isinstance(value, tuple) and value[0] == "load"


def _covers(known, value):
    """Whether a state holding `known` at a place already stands for one holding `value` there."""
    if known == value:
        return True
    if _is_load(known) and _is_load(value):  # a read from a table stands for a read of any entry past its base
        return known[3] and known[1] == value[1] and value[2] >= known[2]
    base = _address_base(value)
    return _is_index(known) and base is not None and base >= known[1]


def _merge(a, b):
    """What a place holds after two paths meet: the value both give, or, for
    two addresses (a pointer stepped through a table in a loop), the lower one
    plus an index, and for two reads of one kind, a read from the lower one
    plus an index."""
    if a == b:
        return a
    if _is_load(a) and _is_load(b) and a[1] == b[1]:  # reads of one kind through a stepped pointer
        return ("load", a[1], min(a[2], b[2]), True)
    low, high = _address_base(a), _address_base(b)
    if low is not None and high is not None:
        return ("idx", min(low, high))
    return None


def _is_index(value):
    return isinstance(value, tuple) and value[0] == "idx"


def _is_address(value):
    """A value known to be an address: a stack slot's, or a constant base with an index."""
    return isinstance(value, tuple) and value[0] in ("sp", "idx")


def _transfer(facts, state, word, pc):
    """Applies one non-branch instruction to state (a dict), noting facts."""
    op, rs, rt, rd = word >> 26, (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31
    imm = word & 0xFFFF
    simm = s16(imm)
    base = _read(state, rs)
    if op == 0x0F:
        _set(state, ("r", rt), imm << 16)
        facts.constants.add(imm << 16)
    elif op in (0x08, 0x09, 0x18, 0x19):  # addi, addiu, daddi, daddiu
        if isinstance(base, int):
            value = (base + simm) & 0xFFFFFFFF
        elif isinstance(base, tuple) and base[0] == "sp":
            value = ("sp", base[1] + simm)
        elif isinstance(base, tuple) and base[0] == "idx":
            value = ("idx", (base[1] + simm) & 0xFFFFFFFF)
        else:
            value = None
        if isinstance(value, int):
            facts.constants.add(value)
        _set(state, ("r", rt), value)
    elif op in (0x0C, 0x0D, 0x0E):  # andi, ori, xori
        if isinstance(base, int):
            value = base & imm if op == 0x0C else base | imm if op == 0x0D else base ^ imm
            facts.constants.add(value)
        else:
            value = None
        _set(state, ("r", rt), value)
    elif op in (0x0A, 0x0B):
        _set(state, ("r", rt), None)
    elif op in LOADS:
        value = None
        if isinstance(base, int):
            address = (base + simm) & 0xFFFFFFFF
            facts.loads.add((LOADS[op], address, False))
            facts.constants.add(address)
            value = ("load", LOADS[op], address, False)
        elif isinstance(base, tuple) and base[0] == "idx":
            address = (base[1] + simm) & 0xFFFFFFFF
            facts.loads.add((LOADS[op], address, True))
            value = ("load", LOADS[op], address, True)
        elif isinstance(base, tuple) and base[0] == "sp" and op in (0x23, 0x27):
            value = state.get(("s", base[1] + simm))
        _set(state, ("r", rt), value)
    elif op in (0x31, 0x35):  # lwc1, ldc1
        kind = "f32" if op == 0x31 else "f64"
        value = None
        if isinstance(base, int):
            address = (base + simm) & 0xFFFFFFFF
            facts.loads.add((kind, address, False))
            facts.constants.add(address)
            value = (kind, address)
        elif isinstance(base, tuple) and base[0] == "idx":
            facts.loads.add((kind, (base[1] + simm) & 0xFFFFFFFF, True))
        elif isinstance(base, tuple) and base[0] == "sp":
            value = state.get(("s", base[1] + simm))
        _set(state, ("f", rt), value)
        if op == 0x35:
            _set(state, ("f", rt + 1), None)
    elif op in STORES or op in (0x39, 0x3D):  # stores, swc1, sdc1
        value = state.get(("f", rt)) if op in (0x39, 0x3D) else _read(state, rt)
        if isinstance(base, tuple) and base[0] == "sp":
            _set(state, ("s", base[1] + simm), value)
            if op in (0x3F, 0x3D, 0x2C, 0x2D):
                _set(state, ("s", base[1] + simm + 4), None)
        elif isinstance(base, int):
            facts.stores.add((STORES.get(op, 4 if op == 0x39 else 8), (base + simm) & 0xFFFFFFFF,
                              value if isinstance(value, int) else None))
        elif (isinstance(value, int) or _is_index(value)) and op in STORES:
            facts.field_stores.add((STORES[op], simm, value))
        if op in (0x38, 0x3C):
            _set(state, ("r", rt), None)
    elif op == 0:
        funct = word & 0x3F
        a, b = base, _read(state, rt)
        if funct in (0x21, 0x20, 0x2D, 0x2C, 0x25):  # addu, add, daddu, dadd, or
            if funct == 0x25 and isinstance(a, int) and isinstance(b, int):
                value = a | b
            elif b == 0:
                value = a
            elif a == 0:
                value = b
            elif isinstance(a, int) and isinstance(b, int):
                value = (a + b) & 0xFFFFFFFF
            elif isinstance(a, int) and a >= 0x80000000 and not _is_address(b):
                value = ("idx", a)
            elif isinstance(b, int) and b >= 0x80000000 and not _is_address(a):
                value = ("idx", b)
            elif _is_index(a) and not isinstance(b, int) and not _is_address(b):
                value = a
            elif _is_index(b) and not isinstance(a, int) and not _is_address(a):
                value = b
            elif isinstance(a, tuple) and a[0] == "sp" and isinstance(b, int):
                value = ("sp", a[1] + (b - (1 << 32) if b & 0x80000000 else b))
            else:
                value = None
            if isinstance(value, int):
                facts.constants.add(value)
            _set(state, ("r", rd), value)
        elif funct in (0x23, 0x22, 0x2F, 0x2E):  # subu, sub
            value = (a - b) & 0xFFFFFFFF if isinstance(a, int) and isinstance(b, int) else None
            _set(state, ("r", rd), value)
        elif funct in (0, 2, 3):
            sa = (word >> 6) & 31
            if isinstance(b, int):
                value = (b << sa) & 0xFFFFFFFF if funct == 0 else b >> sa if funct == 2 else \
                    ((b - (1 << 32) if b & 0x80000000 else b) >> sa) & 0xFFFFFFFF
            else:
                value = None
            if word != 0:
                _set(state, ("r", rd), value)
        elif funct in (0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x11, 0x13, 0xC, 0xD, 0xF,
                       *range(0x30, 0x37)):
            pass
        else:
            _set(state, ("r", rd), None)
    elif op == 0x11:  # COP1
        fmt = rs
        fs, fd = (word >> 11) & 31, (word >> 6) & 31
        if fmt in (0, 1, 2):  # mfc1, dmfc1, cfc1
            value = state.get(("f", fs)) if fmt == 0 else None
            _set(state, ("r", rt), value if isinstance(value, int) else None)
        elif fmt in (4, 5):  # mtc1, dmtc1
            value = _read(state, rt)
            _set(state, ("f", fs), value if isinstance(value, int) else None)
        elif fmt in (0x10, 0x11, 0x14, 0x15):
            if (word & 0x3F) == 6:  # mov
                _set(state, ("f", fd), state.get(("f", fs)))
            elif (word & 0x30) != 0x30:  # not a compare
                _set(state, ("f", fd), None)
    elif op == 0x10:
        if rs in (0, 1):
            _set(state, ("r", rt), None)
    elif op == 0x2F:
        pass


def analyse(image, start, end):
    """The facts of the function [start, end)."""
    facts = Facts(start, end)
    entry = {("r", 29): ("sp", 0)}
    states = {start: [entry]}
    work = [start]
    steps = 0

    def reach(pc, state):
        if not start <= pc < end:
            return
        known = states.setdefault(pc, [])
        held = state.get
        for other in known:
            if other == state:
                return  # the same state again
            # The places both hold alike, the most, are taken without a call of _covers.
            for k, v in other.items():
                value = held(k)
                if v != value and not _covers(v, value):
                    break
            else:
                return  # covered: it knows nothing this one does not
        known.append(state)
        if len(known) > STATES_PER_POINT:
            merged = dict(known[0])
            for other in known[1:]:
                merged = {k: m for k, m in ((k, _merge(v, other.get(k))) for k, v in merged.items()) if m is not None}
            states[pc] = [merged]
        work.append(pc)

    # The states each instruction was run with, by identity (each kept in
    # `done` as well, so that no identity is reused while it is noted).
    done = {}
    done_ids = {}
    while work and steps < STEP_LIMIT:
        pc = work.pop()
        ran = done_ids.setdefault(pc, set())
        pending = [s for s in states.get(pc, ()) if id(s) not in ran]
        for state in pending:
            done.setdefault(pc, []).append(state)
            ran.add(id(state))
            steps += 1
            word = image.word(pc)
            if word is None:
                continue
            op = word >> 26
            target = branch_target(word, pc)
            slot = image.word(pc + 4)
            if target is not None or op in (2, 3) or (op == 0 and (word & 0x3F) in (8, 9)):
                # A transfer: its delay slot runs first (for a likely branch, only when taken).
                taken = dict(state)
                if slot is not None:
                    _transfer(facts, taken, slot, pc + 4)
                if target is not None:
                    if op == 1 and ((word >> 16) & 31) >= 0x10:  # branch and link
                        facts.calls.append(Call(pc, target, taken))
                    reach(target, taken)
                    reach(pc + 8, dict(state) if is_likely(word) else taken)
                elif op == 2:
                    destination = jump_target(word, pc)
                    if start <= destination < end:
                        reach(destination, taken)
                    else:
                        facts.calls.append(Call(pc, destination, taken))  # a tail call
                elif op == 3 or (op == 0 and (word & 0x3F) == 9):
                    callee = jump_target(word, pc) if op == 3 else _read(state, (word >> 21) & 31)
                    facts.calls.append(Call(pc, callee if isinstance(callee, int) else None, taken))
                    after = dict(taken)
                    for loc in CALLER_SAVED:
                        after.pop(loc, None)
                    reach(pc + 8, after)
                # jr: the function returns or takes a jump table's entry, neither followed
                continue
            after = dict(state)
            _transfer(facts, after, word, pc)
            reach(pc + 4, after)
    return facts


def function_containing(functions, address):
    """The (start, end) of the function holding address, or None."""
    low, high = 0, len(functions)
    while low < high:
        middle = (low + high) // 2
        if functions[middle][1] <= address:
            low = middle + 1
        else:
            high = middle
    if low < len(functions) and functions[low][0] <= address < functions[low][1]:
        return functions[low]
    return None
