"""Writes a random, terminating Java program from a seed.

The program is kept as a tree of nodes so the minimiser can cut it down:
a node is a list of parts, each part either a line of text or a list of
child nodes (a block). Rendering indents each block one step. Every loop
is bounded by a counter nothing else writes, calls go only to methods
written earlier (no recursion), and a cost estimate keeps nested loops
over calls small, so every program ends quickly.

The program prints a checksum of its state after each call from main;
exceptions are caught and mixed in by class name (never their messages,
hash codes or object identities, which may legitimately differ).
"""

import random

INDENT = "    "


class Node:
    __slots__ = ("parts",)

    def __init__(self, *parts):
        self.parts = list(parts)

    def blocks(self):
        return [p for p in self.parts if isinstance(p, list)]


def render(nodes, depth=0, out=None):
    if out is None:
        out = []
    for n in nodes:
        for p in n.parts:
            if isinstance(p, list):
                render(p, depth + 1, out)
            else:
                out.append(INDENT * depth + p)
    return out


def render_program(nodes):
    return "\n".join(render(nodes)) + "\n"


PRIMS = ["int", "long", "float", "double", "char", "byte", "short", "boolean"]
NUMERIC = ["int", "long", "float", "double", "char", "byte", "short"]
PREFIX = {"int": "i", "long": "l", "float": "f", "double": "d", "char": "c",
          "byte": "b", "short": "s", "boolean": "z"}

EDGES = {
    "int": ["0", "1", "-1", "2", "3", "7", "31", "32", "33", "127", "128", "255",
            "65535", "-65536", "1000003", "0x7fffffff", "0x80000000",
            "Integer.MAX_VALUE", "Integer.MIN_VALUE", "-7", "0x55555555"],
    "long": ["0L", "1L", "-1L", "3L", "63L", "64L", "0x7fffffffffffffffL",
             "0x8000000000000000L", "0xffffffffL", "0x100000000L",
             "-4294967296L", "1234567890123L", "Long.MIN_VALUE", "Long.MAX_VALUE",
             "-9L", "0x5555555555555555L"],
    "float": ["0.0f", "-0.0f", "1.0f", "-1.5f", "3.4028235e38f", "1.4e-45f",
              "1.17549435E-38f", "Float.NaN", "Float.POSITIVE_INFINITY",
              "Float.NEGATIVE_INFINITY", "2.5e9f", "-2.5e9f", "16777217.0f",
              "0.1f", "-7.75f", "1.0e10f"],
    "double": ["0.0", "-0.0", "1.0", "-2.5", "Double.MAX_VALUE", "Double.MIN_VALUE",
               "Double.NaN", "Double.POSITIVE_INFINITY", "Double.NEGATIVE_INFINITY",
               "1.0e19", "-9.3e18", "2.2250738585072014E-308", "0.1", "3.5",
               "-1.0e300", "4294967296.5"],
    "char": ["'a'", "(char) 0", "(char) 65535", "(char) 32768", "(char) 127", "'Z'",
             "(char) 255"],
    "byte": ["(byte) 0", "(byte) -128", "(byte) 127", "(byte) -1", "(byte) 1",
             "(byte) 64"],
    "short": ["(short) -32768", "(short) 32767", "(short) -1", "(short) 0",
              "(short) 255", "(short) 128"],
    "boolean": ["true", "false"],
}

# Array element types, with what a fresh array's elements are set to.
ARRAY_TYPES = PRIMS + ["Object", "String", "A0"]

EXCEPTIONS = ["ArithmeticException", "ArrayIndexOutOfBoundsException",
              "NullPointerException", "ClassCastException", "NegativeArraySizeException",
              "ArrayStoreException", "IndexOutOfBoundsException", "RuntimeException",
              "FzError", "Exception", "Throwable"]

# The caught classes' superclasses among EXCEPTIONS.
SUPERS = {e: ("RuntimeException", "Exception", "Throwable") for e in EXCEPTIONS}
SUPERS["ArrayIndexOutOfBoundsException"] += ("IndexOutOfBoundsException",)
SUPERS["RuntimeException"] = ("Exception", "Throwable")
SUPERS["Exception"] = ("Throwable",)
SUPERS["Throwable"] = ()

ARR_LEN = 8


def default_of(t):
    return {"int": "0", "long": "0L", "float": "0.0f", "double": "0.0", "char": "'0'",
            "byte": "(byte) 0", "short": "(short) 0", "boolean": "false"}.get(t, "null")


class Scope:
    """What a method body can use: typed locals (with the ones that must not
    be written, such as loop counters), fields, and the methods it may call."""

    def __init__(self, owner, static, callees):
        self.owner = owner            # class name
        self.static = static
        self.locals = {}              # type -> [names]
        self.readonly = set()         # loop counters
        self.callees = callees        # [(name, ret, params, static, owner, cost)]
        self.loop_labels = []         # enclosing loops: (label or None, counter)
        self.counter = 0
        self.cost = 1                 # multiplicity of the current position
        self.total = 0
        self.in_finally = False

    def fresh(self, base):
        self.counter += 1
        return "%s%d" % (base, self.counter)

    def add(self, t, name):
        self.locals.setdefault(t, []).append(name)

    def writable(self, t):
        return [v for v in self.locals.get(t, []) if v not in self.readonly]


class Generator:
    def __init__(self, seed, java5=False):
        self.r = random.Random(seed)
        self.seed = seed
        self.java5 = java5
        self.nodes_left = 0

    # ---- helpers
    def ch(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    def lit(self, t):
        if t in EDGES:
            if self.chance(0.7):
                return self.ch(EDGES[t])
            if t == "int":
                return str(self.r.randint(-300, 300))
            if t == "long":
                return "%dL" % self.r.randint(-100000, 100000)
            if t == "double":
                return repr(self.r.uniform(-1000, 1000))
            if t == "float":
                return "%.3ff" % self.r.uniform(-1000, 1000)
            return self.ch(EDGES[t])
        return "null"

    # ---- expressions
    def var(self, sc, t):
        names = sc.locals.get(t, [])
        return self.ch(names) if names else None

    def field(self, sc, t):
        """A static or instance field of type t reachable from here."""
        opts = []
        if t in PRIMS:
            p = PREFIX[t]
            opts.append("Main.s%s" % p)
            if sc.owner != "Main":
                opts.append("%s.t%s" % (sc.owner, p))
                if not sc.static:
                    opts.append("this.f%s" % p)
            if not sc.static and sc.owner == "Main":
                opts.append("this.g%s" % p)
        return self.ch(opts) if opts else None

    def arr_elem(self, sc, t, depth):
        arrs = sc.locals.get(t + "[]", [])
        if not arrs:
            return None
        a = self.ch(arrs)
        if self.chance(0.85):
            idx = "(%s) & 7" % self.expr(sc, "int", depth + 1)
            if self.chance(0.5):
                idx = str(self.r.randint(0, ARR_LEN - 1))
        else:
            idx = self.expr(sc, "int", depth + 1)
        return "%s[%s]" % (a, idx)

    def call(self, sc, t, depth):
        opts = [c for c in sc.callees if c[1] == t and c[5] * sc.cost < 4000]
        if not opts:
            return None
        name, ret, params, static, owner, cost = self.ch(opts)
        args = ", ".join(self.expr(sc, p, depth + 2) for p in params)
        sc.total += cost * sc.cost
        if owner == sc.owner and (static or not sc.static):
            return "%s(%s)" % (name, args)
        if static:
            return "%s.%s(%s)" % (owner, name, args)
        return None

    def vcall(self, sc, t, depth):
        """A virtual or interface call on one of the small hierarchy's objects."""
        if t == "int":
            recv = self.obj_expr(sc, depth)
            if self.chance(0.5):
                return "((I0) %s).iv(%s)" % (recv, self.expr(sc, "int", depth + 2))
            return "((A0) %s).v(%s)" % (recv, self.expr(sc, "int", depth + 2))
        if t == "long":
            return "((A0) %s).w(%s)" % (self.obj_expr(sc, depth), self.expr(sc, "long", depth + 2))
        if t == "double":
            return "((A0) %s).dv(%s)" % (self.obj_expr(sc, depth), self.expr(sc, "double", depth + 2))
        return None

    def obj_expr(self, sc, depth):
        k = self.r.randint(0, 7)
        if k == 0:
            return "null"
        if k <= 3:
            return "new %s()" % self.ch(["A0", "B0", "C0", "D0"])
        v = self.var(sc, "Object")
        if v and k <= 6:
            return v
        return "Main.pick(%s)" % self.expr(sc, "int", depth + 2)

    def cond(self, sc, depth):
        k = self.r.randint(0, 11)
        if depth > 3:
            k = self.ch([0, 1])
        if k <= 3:
            t = self.ch(NUMERIC)
            op = self.ch(["<", "<=", ">", ">=", "==", "!="])
            return "%s %s %s" % (self.expr(sc, t, depth + 1), op, self.expr(sc, t, depth + 1))
        if k == 4:
            v = self.var(sc, "boolean")
            return v if v else "true"
        if k == 5:
            return "!(%s)" % self.cond(sc, depth + 1)
        if k == 6:
            return "(%s) && (%s)" % (self.cond(sc, depth + 1), self.cond(sc, depth + 1))
        if k == 7:
            return "(%s) || (%s)" % (self.cond(sc, depth + 1), self.cond(sc, depth + 1))
        if k == 8:
            v = self.var(sc, "Object") or "Main.pick(%s)" % self.expr(sc, "int", depth + 1)
            return "%s instanceof %s" % (v, self.ch(["A0", "B0", "C0", "D0", "I0", "String", "int[]"]))
        if k == 9:
            return "(%s & %d) == 0" % (self.expr(sc, "int", depth + 1), self.ch([1, 2, 3, 4, 7]))
        if k == 10:
            v = self.var(sc, "Object")
            return "%s == null" % v if v else "false"
        t = self.ch(["float", "double"])
        return "%s %s %s" % (self.expr(sc, t, depth + 1), self.ch(["<", ">", "==", "!="]),
                             self.expr(sc, t, depth + 1))

    def expr(self, sc, t, depth=0):
        if t == "boolean":
            return self.cond(sc, depth)
        if t == "Object":
            return self.obj_expr(sc, depth)
        if t == "A0":
            return self.ch(["new %s()" % self.ch(["A0", "B0", "C0", "D0"]), "null",
                            "Main.pickA(%s)" % self.expr(sc, "int", depth + 2)])
        if t == "String":
            return '("s" + (%s))' % self.expr(sc, "int", depth + 1)
        if depth > 3 or (depth > 1 and self.chance(0.4)):
            return self.leaf(sc, t)
        k = self.r.randint(0, 19)
        if k <= 4:
            return self.leaf(sc, t)
        if k <= 9:
            return self.binop(sc, t, depth)
        if k == 10:
            op = "-" if t not in ("int", "long") or self.chance(0.5) else "~"
            if t in ("char", "byte", "short"):
                return "((%s) %s(%s))" % (t, self.ch(["-", "~"]), self.expr(sc, t, depth + 1))
            return "%s(%s)" % (op, self.expr(sc, t, depth + 1))
        if k == 11:
            src = self.ch(NUMERIC)
            inner = "(%s) %s" % (t, "(" + self.expr(sc, src, depth + 1) + ")")
            return "(%s)" % inner
        if k == 12:
            return "((%s) ? %s : %s)" % (self.cond(sc, depth + 1), self.expr(sc, t, depth + 1),
                                          self.expr(sc, t, depth + 1))
        if k == 13:
            e = self.call(sc, t, depth)
            if e:
                return e
            return self.leaf(sc, t)
        if k == 14:
            e = self.vcall(sc, t, depth) if sc.owner == "Main" and self.chance(0.6) else None
            return e or self.leaf(sc, t)
        if k == 15:
            e = self.arr_elem(sc, t, depth)
            return e or self.leaf(sc, t)
        if k == 16 and t == "int":
            sbs = sc.locals.get("StringBuffer", [])
            if sbs and self.chance(0.5):
                return "%s.length()" % sbs[0]
            arrs = [a for ty in PRIMS for a in sc.locals.get(ty + "[]", [])]
            if arrs:
                return "%s.length" % self.ch(arrs)
        if k == 17 and t == "int":
            # A rotate by a variable count.
            v = self.expr(sc, "int", depth + 1)
            d = self.leaf(sc, "int")
            return "(((%s) >>> (%s)) | ((%s) << (32 - (%s))))" % (v, d, v, d)
        if k == 18 and t in ("float", "double"):
            f = self.ch(["Math.abs", "Math.sqrt", "Math.floor", "Math.ceil"] if t == "double"
                        else ["Math.abs"])
            return "%s(%s)" % (f, self.expr(sc, t, depth + 1))
        if k == 18 and t in ("int", "long"):
            f = self.ch(["Math.abs", "Math.min", "Math.max"])
            if f == "Math.abs":
                return "Math.abs(%s)" % self.expr(sc, t, depth + 1)
            return "%s(%s, %s)" % (f, self.expr(sc, t, depth + 1), self.expr(sc, t, depth + 1))
        return self.leaf(sc, t)

    def leaf(self, sc, t):
        k = self.r.randint(0, 9)
        if k <= 2:
            return self.lit(t)
        if k <= 7:
            v = self.var(sc, t)
            if v:
                return v
        f = self.field(sc, t)
        if f:
            return f
        return self.lit(t)

    def binop(self, sc, t, depth):
        if t in ("int", "long"):
            op = self.ch(["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", ">>>",
                          "+", "-", "*"])
        elif t in ("float", "double"):
            op = self.ch(["+", "-", "*", "/", "%"])
        else:
            # Narrow types: arithmetic happens in int, then narrows back.
            op = self.ch(["+", "-", "*", "&", "|", "^", ">>", "/"])
            a = self.expr(sc, "int", depth + 1)
            b = self.expr(sc, t, depth + 1)
            return "((%s) (%s %s %s))" % (t, a, op, "(" + b + ")")
        a = self.expr(sc, t, depth + 1)
        if op in ("/", "%") and t in ("int", "long") and self.chance(0.6):
            b = self.ch(["3", "7", "-1", "16", "1000"]) + ("L" if t == "long" else "")
        elif op in ("<<", ">>", ">>>") and self.chance(0.5):
            b = str(self.ch([0, 1, 5, 31, 32, 33, 63, 64, -1]))
        else:
            b = self.expr(sc, t if op not in ("<<", ">>", ">>>") else
                          self.ch(["int", "long"]), depth + 1)
        return "((%s) %s (%s))" % (a, op, b)

    # ---- statements
    def block(self, sc, n, depth):
        out = []
        for _ in range(n):
            if self.nodes_left <= 0:
                break
            out.append(self.stmt(sc, depth))
        return out

    def mix(self, sc, t, e):
        if t == "boolean":
            return Node("Main.mix((%s) ? 1 : 2);" % e)
        if t == "float":
            return Node("Main.mixf(%s);" % e)
        if t == "double":
            return Node("Main.mixd(%s);" % e)
        if t in ("Object", "A0", "String"):
            return Node("Main.mixo(%s);" % e)
        return Node("Main.mix(%s);" % e)

    def stmt(self, sc, depth):
        self.nodes_left -= 1
        k = self.r.randint(0, 99)
        if depth >= 4 and k >= 40:
            k = self.r.randint(0, 39)
        if k < 14:
            return self.assign(sc, depth)
        if k < 22:
            t = self.ch(NUMERIC + ["boolean"])
            return self.mix(sc, t, self.expr(sc, t))
        if k < 26:
            return self.field_store(sc)
        if k < 31:
            return self.array_store(sc)
        if k < 34:
            return self.compound(sc)
        if k < 37:
            return self.string_build(sc)
        if k < 40:
            return self.casts(sc)
        if k < 50:
            return self.if_stmt(sc, depth)
        if k < 64:
            return self.loop(sc, depth)
        if k < 71:
            return self.switch(sc, depth)
        if k < 81:
            return self.try_stmt(sc, depth)
        if k < 85:
            return self.sync(sc, depth)
        if k < 88:
            return Node("if (%s) throw new FzError(%d);" % (self.cond(sc, 1), self.r.randint(0, 99)))
        if k < 94:
            return self.idiom(sc, depth)
        if k < 97 and self.java5:
            return self.java5_stmt(sc, depth)
        if k < 97:
            return self.array_alloc(sc)
        t = self.ch(["int", "long", "double"])
        e = self.call(sc, t, 0) or (sc.owner == "Main" and self.vcall(sc, t, 0)) or self.expr(sc, t)
        return self.mix(sc, t, e)

    def assign(self, sc, depth):
        t = self.ch(PRIMS + ["Object"])
        vs = sc.writable(t)
        if not vs:
            return self.mix(sc, "int", self.expr(sc, "int"))
        v = self.ch(vs)
        return Node("%s = %s;" % (v, self.expr(sc, t)))

    def compound(self, sc):
        t = self.ch(NUMERIC)
        vs = sc.writable(t)
        if not vs:
            return self.mix(sc, "long", self.expr(sc, "long"))
        v = self.ch(vs)
        k = self.r.randint(0, 3)
        if k == 0:
            return Node("%s%s;" % (v, self.ch(["++", "--"])))
        if k == 1:
            return Node("%s%s;" % (self.ch(["++", "--"]), v))
        ops = ["+=", "-=", "*=", "/=", "%="]
        if t not in ("float", "double"):
            ops += ["&=", "|=", "^=", "<<=", ">>=", ">>>="]
        op = self.ch(ops)
        rt = self.ch(["int", "long", "double"] if t not in ("float", "double") else
                     ["int", "float", "double"])
        if op in ("<<=", ">>=", ">>>="):
            rt = "int"
        elif op in ("&=", "|=", "^="):
            rt = self.ch(["int", "long"])
        return Node("%s %s %s;" % (v, op, self.expr(sc, rt)))

    def field_store(self, sc):
        t = self.ch(PRIMS)
        f = self.field(sc, t)
        if not f:
            return self.assign(sc, 0)
        if self.chance(0.25):
            # A store through a possibly null reference.
            cls = self.ch(["A0", "B0"])
            return Node("((%s) Main.pickA(%s)).f%s = %s;" % (cls, self.expr(sc, "int", 2),
                                                            PREFIX[t], self.expr(sc, t)))
        return Node("%s = %s;" % (f, self.expr(sc, t)))

    def array_store(self, sc):
        t = self.ch(ARRAY_TYPES)
        arrs = sc.locals.get(t + "[]", [])
        if not arrs:
            return self.array_alloc(sc)
        a = self.ch(arrs)
        if self.chance(0.8):
            idx = "(%s) & 7" % self.expr(sc, "int", 2)
        else:
            idx = self.expr(sc, "int", 1)
        if t == "Object" and self.chance(0.5):
            # The array may really hold A0s: an ArrayStoreException.
            return Node("%s[%s] = %s;" % (a, idx, self.ch(['"str"', "new Object()", "new B0()",
                                                             "new D0()"])))
        return Node("%s[%s] = %s;" % (a, idx, self.expr(sc, t)))

    def array_alloc(self, sc):
        t = self.ch(ARRAY_TYPES)
        arrs = sc.writable(t + "[]")
        if not arrs:
            return self.mix(sc, "int", self.expr(sc, "int"))
        a = self.ch(arrs)
        k = self.r.randint(0, 4)
        if k == 0:
            return Node("%s = new %s[%s];" % (a, t, self.ch(["8", "(%s) & 15" % self.expr(sc, "int", 2),
                                                              self.expr(sc, "int", 2)])))
        if k == 1 and t == "Object":
            return Node("%s = new A0[8];" % a)
        if k == 2:
            return Node("%s = Main.ga%s;" % (a, t.replace("[]", "")))
        if k == 3:
            return Node("%s = null;" % a)
        return Node("%s = new %s[8];" % (a, t))

    def string_build(self, sc):
        sbs = sc.locals.get("StringBuffer", [])
        strs = sc.writable("String")
        t = self.ch(PRIMS + ["String"])
        if sbs and self.chance(0.6):
            sb = sbs[0]
            return Node("if (%s.length() > 200) %s.setLength(0);" % (sb, sb),
                        "%s.append(%s);" % (sb, self.expr(sc, t, 1)))
        if strs:
            s = self.ch(strs)
            return Node("if (%s.length() > 200) %s = \"\";" % (s, s),
                        "%s = %s + (%s) + \",\";" % (s, s, self.expr(sc, t, 1)))
        return self.mix(sc, t, self.expr(sc, t))

    def casts(self, sc):
        """instanceof and checkcast sequences over fresh, parameter and field objects."""
        o = self.ch(sc.writable("Object") or ["null"])
        if o == "null":
            return self.mix(sc, "int", self.expr(sc, "int"))
        src = self.ch(["new %s()" % self.ch(["A0", "B0", "C0", "D0"]), "Main.pick(%s)" %
                       self.expr(sc, "int", 2), "Main.so", "null", o])
        cls = self.ch(["A0", "B0", "C0", "D0", "I0"])
        cls2 = self.ch(["A0", "B0", "C0", "D0", "I0"])
        lines = ["%s = %s;" % (o, src)]
        k = self.r.randint(0, 3)
        if k == 0:
            lines.append("Main.mix(%s instanceof %s ? 3 : 4);" % (o, cls))
            lines.append("Main.mixo((%s) %s);" % (cls2, o))
        elif k == 1:
            lines.append("if (%s instanceof %s) Main.mix(5); else Main.mixo((%s) %s);" % (o, cls, cls2, o))
        elif k == 2:
            lines.append("Object %s = (%s) %s;" % (sc.fresh("oc"), cls, o))
            lines.append("Main.mix(%s instanceof %s ? 6 : 7);" % (o, cls2))
        else:
            lines.append("if (%s instanceof %s) { Main.mixo((%s) %s); }" % (o, cls, cls, o))
            lines.append("Main.mixo((%s) %s);" % (cls2, o))
        return Node("{", [Node(l) for l in lines], "}")

    def if_stmt(self, sc, depth):
        c = self.cond(sc, 0)
        then = self.block(sc, self.r.randint(1, 3), depth + 1)
        if self.chance(0.5):
            els = self.block(sc, self.r.randint(1, 3), depth + 1)
            return Node("if (%s) {" % c, then, "} else {", els, "}")
        return Node("if (%s) {" % c, then, "}")

    def loop(self, sc, depth):
        n = self.r.randint(1, 6)
        if sc.cost * n > 200:
            n = 1
        ctr = sc.fresh("k")
        label = sc.fresh("L") if self.chance(0.25) else None
        saved = sc.cost
        sc.cost *= n
        sc.add("int", ctr)
        sc.readonly.add(ctr)
        sc.loop_labels.append((label, ctr))
        body = []
        # The stored value may be the loop index itself.
        if self.chance(0.2):
            arrs = sc.locals.get("int[]", []) + sc.locals.get("long[]", []) + sc.locals.get("double[]", [])
            if arrs:
                body.append(Node("%s[%s & 7] = %s;" % (self.ch(arrs), ctr, ctr)))
        body += self.block(sc, self.r.randint(1, 4), depth + 1)
        if self.chance(0.4):
            body.insert(self.r.randint(0, len(body)), self.break_continue(sc))
        sc.loop_labels.pop()
        sc.readonly.discard(ctr)
        sc.locals["int"].remove(ctr)
        sc.cost = saved
        head = (label + ": ") if label else ""
        shape = self.r.randint(0, 2)
        if shape == 0:
            return Node("%sfor (int %s = 0; %s < %d; %s++) {" % (head, ctr, ctr, n, ctr), body, "}")
        if shape == 1:
            return Node("{", [Node("int %s = 0;" % ctr),
                              Node("%swhile (%s < %d) {" % (head, ctr, n),
                                   [Node("%s++;" % ctr)] + body, "}")], "}")
        return Node("{", [Node("int %s = 0;" % ctr),
                          Node("%sdo {" % head, [Node("%s++;" % ctr)] + body,
                               "} while (%s < %d);" % (ctr, n))], "}")

    def break_continue(self, sc):
        word = self.ch(["break", "continue"])
        labelled = [l for l, _ in sc.loop_labels if l]
        target = ""
        if labelled and self.chance(0.5):
            target = " " + self.ch(labelled)
        return Node("if (%s) %s%s;" % (self.cond(sc, 2), word, target))

    def switch(self, sc, depth):
        dense = self.chance(0.5)
        n = self.r.randint(1, 6)
        if dense:
            base = self.r.randint(-2, 3)
            keys = list(range(base, base + n))
        else:
            keys = sorted(set(self.r.choice([-1000000, -5, 0, 7, 100, 1000, 65536, 0x7fffffff,
                                             -0x80000000, 12345, 99]) for _ in range(n)))
        narrow = ["int", "char", "byte", "short"] if keys[0] >= 0 and keys[-1] <= 100 else ["int"]
        sel = self.expr(sc, self.ch(narrow), 1)
        if dense and self.chance(0.6):
            sel = "(%s) & 7" % self.expr(sc, "int", 1)
        cases = []
        saved = sc.loop_labels
        for key in keys:
            body = self.block(sc, self.r.randint(0, 2), depth + 1)
            if self.chance(0.7):
                body.append(Node("break;"))
            cases.append(Node("case %d:" % key, body))
        if self.chance(0.7):
            cases.append(Node("default:", self.block(sc, self.r.randint(0, 2), depth + 1)))
        sc.loop_labels = saved
        return Node("switch (%s) {" % sel, cases, "}")

    def try_stmt(self, sc, depth):
        body = self.block(sc, self.r.randint(1, 4), depth + 1)
        parts = ["try {", body]
        caught = []
        for _ in range(self.r.randint(0 if self.chance(0.3) else 1, 2)):
            ex = self.ch(EXCEPTIONS)
            # A handler after one for a superclass would never be reached.
            if any(c == ex or c in SUPERS.get(ex, ()) for c in caught):
                continue
            caught.append(ex)
            e = sc.fresh("e")
            handler = [Node("Main.mixo(%s.getClass().getName());" % e)]
            handler += self.block(sc, self.r.randint(0, 2), depth + 1)
            parts += ["} catch (%s %s) {" % (ex, e), handler]
        if not caught or self.chance(0.4):
            parts += ["} finally {", self.block(sc, self.r.randint(1, 2), depth + 1)]
        parts.append("}")
        return Node(*parts)

    def sync(self, sc, depth):
        lock = self.ch(["Main.lock", "this" if not sc.static else "Main.lock",
                        sc.owner + ".class" if sc.owner == "Main" else "Main.lock",
                        "Main.pick(%s)" % self.expr(sc, "int", 2)])
        body = self.block(sc, self.r.randint(1, 3), depth + 1)
        return Node("synchronized (%s) {" % lock, body, "}")

    def idiom(self, sc, depth):
        """Shapes the random statements rarely meet on their own."""
        k = self.r.randint(0, 6)
        if k == 0:
            # A store to a local never read again, under a condition.
            v = sc.fresh("dead")
            return Node("{", [Node("int %s = 0;" % v),
                              Node("if (%s) %s = %s;" % (self.cond(sc, 1), v, self.expr(sc, "int", 2)))], "}")
        if k == 1:
            # Negated quotients stored to double fields.
            return Node("Main.sd = -(%s) / 3.5;" % self.expr(sc, "double", 2),
                        "Main.sd2 = -(%s) / 3.5;" % self.expr(sc, "double", 2))
        if k == 2:
            # A chain of dependent double locals in a bounded loop, all read after it.
            names = [sc.fresh("x") for _ in range(self.r.randint(3, 10))]
            a, b = sc.fresh("x"), sc.fresh("x")
            ctr = sc.fresh("k")
            lines = [Node("%s = %s;" % (names[0], a))]
            for p, q in zip(names, names[1:]):
                lines.append(Node("%s = %s + 1;" % (q, p)))
            lines += [Node("%s = %s;" % (a, names[-1])), Node("%s = %s + 1;" % (b, a)), Node("%s++;" % ctr)]
            decls = [Node("double %s = %s;" % (n, self.lit("double"))) for n in names]
            decls.append(Node("double %s = %s, %s = %s;" % (a, self.leaf(sc, "double"), b,
                                                          self.ch([a, self.leaf(sc, "double")]))))
            decls.append(Node("int %s = 0;" % ctr))
            cmp = self.ch(["==", "!=", "<", ">="])
            loop = Node("while (%s %s %s && %s < 3) {" % (a, cmp, b, ctr), lines, "}")
            after = [Node("Main.mixd(%s);" % n) for n in names + [a, b]]
            return Node("{", decls + [loop] + after, "}")
        if k == 3:
            # A select between ints on a float comparison.
            t = self.ch(["float", "double"])
            return Node("Main.mix((%s) > (%s) ? %s : %s);" % (
                self.expr(sc, t, 2), self.expr(sc, t, 2), self.expr(sc, "int", 2), self.expr(sc, "int", 2)))
        if k == 4:
            # Division by a value that may already sit where the quotient goes.
            v = self.ch(sc.locals.get("int", ["Main.si"]))
            return Node("Main.mix(%s %s %s);" % (self.expr(sc, "int", 2), self.ch(["/", "%"]), v))
        if k == 5:
            # A field read through a null reference in a loop, with catch and finally.
            ctr = sc.fresh("k")
            e = sc.fresh("e")
            return Node("for (int %s = 0; %s < 3; %s++) {" % (ctr, ctr, ctr), [
                Node("try {", [Node("Main.mix(((A0) Main.pickA(%s + %s)).fi);" % (ctr, self.leaf(sc, "int")))],
                     "} catch (NullPointerException %s) {" % e, [Node("Main.mix(77);")],
                     "} finally {", [Node("Main.mix(%s);" % ctr)], "}")], "}")
        # Doubles negated in a loop, and stored into an array.
        ctr = sc.fresh("k")
        arrs = sc.locals.get("double[]", [])
        ds = sc.writable("double")
        body = []
        if arrs and self.chance(0.6):
            a = self.ch(arrs)
            body.append(Node("%s[%s] = -%s[%s];" % (a, ctr, a, ctr)))
            if self.chance(0.5):
                body.append(Node("%s[7 - %s] = %s * %s;" % (a, ctr, self.leaf(sc, "double"), ctr)))
        for d in ds[:self.r.randint(1, 3)]:
            body.append(Node("%s = -%s;" % (d, d)))
        if not body:
            return self.mix(sc, "double", self.expr(sc, "double"))
        return Node("for (int %s = 0; %s < %d; %s++) {" % (ctr, ctr, self.r.randint(1, 8), ctr), body, "}")

    def java5_stmt(self, sc, depth):
        k = self.r.randint(0, 3)
        if k == 0:
            arrs = [(ty, a) for ty in ("int", "long", "double", "char")
                    for a in sc.locals.get(ty + "[]", [])]
            if arrs:
                ty, a = self.ch(arrs)
                v = sc.fresh("each")
                return Node("if (%s != null) for (%s %s : %s) {" % (a, ty, v, a),
                            [self.mix(sc, ty, v)], "}")
            return Node("for (int each : new int[] { 1, 2, 3 }) Main.mix(each);")
        if k == 1:
            v = sc.fresh("boxed")
            return Node("{", [Node("Integer %s = %s;" % (v, self.expr(sc, "int", 2))),
                              Node("Main.mix(%s + 1);" % v)], "}")
        if k == 2:
            return Node("for (Shade sh : Shade.values()) Main.mix(sh.ordinal() * %s);" % self.leaf(sc, "int"))
        v = sc.fresh("box")
        return Node("{", [Node("Box<String> %s = new Box<String>(\"b\" + %s);" % (v, self.expr(sc, "int", 2))),
                          Node("Main.mixo(%s.get());" % v)], "}")

    # ---- methods and classes
    def method(self, name, owner, static, callees, ret, params, size, mods=""):
        sc = Scope(owner, static, callees)
        for i, p in enumerate(params):
            sc.add(p, "p%d" % i)
        decls = []
        for t in PRIMS:
            for _ in range(self.r.randint(0, 2) if t != "int" else self.r.randint(1, 3)):
                v = sc.fresh(PREFIX[t])
                decls.append(Node("%s %s = %s;" % (t, v, self.lit(t))))
                sc.add(t, v)
        for _ in range(self.r.randint(1, 2)):
            v = sc.fresh("o")
            decls.append(Node("Object %s = %s;" % (v, self.ch(["new B0()", "null", "new C0()",
                                                                 "Main.so", "new A0()"]))))
            sc.add("Object", v)
        for t in self.r.sample(ARRAY_TYPES, self.r.randint(1, 4)):
            v = sc.fresh("a" + PREFIX.get(t, "o"))
            init = self.ch(["new %s[8]" % t, "Main.ga%s" % t])
            decls.append(Node("%s[] %s = %s;" % (t, v, init)))
            sc.add(t + "[]", v)
        if self.chance(0.5):
            decls.append(Node("StringBuffer sb = new StringBuffer();"))
            sc.add("StringBuffer", "sb")
        if self.chance(0.4):
            v = sc.fresh("str")
            decls.append(Node("String %s = \"\";" % v))
            sc.add("String", v)
        self.nodes_left = size
        body = self.block(sc, size, 0)
        tail = []
        for t in PRIMS + ["Object"]:
            for v in sc.locals.get(t, []):
                if self.chance(0.6):
                    tail.append(self.mix(sc, t, v))
        if "StringBuffer" in sc.locals:
            tail.append(Node("Main.mixo(sb.toString());"))
        for v in sc.locals.get("String", []):
            tail.append(Node("Main.mixo(%s);" % v))
        if ret != "void":
            tail.append(Node("return %s;" % self.expr(sc, ret, 1)))
        sig = "%s%s%s %s(%s)" % (mods, "static " if static else "", ret, name,
                                ", ".join("%s p%d" % (p, i) for i, p in enumerate(params)))
        return Node(sig + " {", decls + body + tail, "}"), sc.total + size

    def hierarchy(self):
        nodes = []
        nodes.append(Node("interface I0 {", [Node("int iv(int x);")], "}"))
        nodes.append(Node("class FzError extends RuntimeException {",
                          [Node("int code;"), Node("FzError(int c) { code = c; }")], "}"))
        for cls, sup in (("A0", None), ("B0", "A0"), ("C0", "B0"), ("D0", "A0")):
            members = []
            if sup is None:
                for t in PRIMS:
                    members.append(Node("%s f%s = %s;" % (t, PREFIX[t], self.lit(t))))
            for t in PRIMS:
                if sup is None or self.chance(0.2):
                    members.append(Node("static %s t%s = %s;" % (t, PREFIX[t], self.lit(t))))
            callees = []
            # A private helper, then the virtual methods that may use it.
            if self.chance(0.7):
                m, cost = self.method("h", cls, False, [], "int", ["int"], self.r.randint(1, 4),
                                      "private ")
                members.append(m)
                callees.append(("h", "int", ["int"], False, cls, cost))
            if self.chance(0.5):
                m, cost = self.method("sh", cls, True, [], "long", ["long", "int"], self.r.randint(1, 4),
                                      )
                members.append(m)
                callees.append(("sh", "long", ["long", "int"], True, cls, cost))
            for name, ret, params in (("v", "int", ["int"]), ("w", "long", ["long"]),
                                      ("dv", "double", ["double"]), ("iv", "int", ["int"])):
                if sup is None or self.chance(0.5):
                    mods = "public " if name == "iv" else ""
                    if self.chance(0.2):
                        mods += "synchronized "
                    m, cost = self.method(name, cls, False, callees, ret, params,
                                          self.r.randint(1, 5), mods)
                    members.append(m)
            head = "%sclass %s%s%s {" % ("strictfp " if self.chance(0.2) else "", cls, " extends " + sup if sup else "",
                                       " implements I0" if sup is None else "")
            nodes.append(Node(head, members, "}"))
        if self.java5:
            nodes.append(Node("enum Shade { LIGHT, DARK, NONE }"))
            nodes.append(Node("class Box<T> {", [Node("T v;"), Node("Box(T v) { this.v = v; }"),
                                                 Node("T get() { return v; }")], "}"))
        return nodes

    def main_class(self):
        members = [Node("static long ck = 17;"), Node("static Object lock = new Object();"),
                   Node("static Object so = new B0();")]
        for t in PRIMS:
            members.append(Node("static %s s%s = %s;" % (t, PREFIX[t], self.lit(t))))
            members.append(Node("%s g%s = %s;" % (t, PREFIX[t], self.lit(t))))
        members.append(Node("static double sd2;"))
        for t in ARRAY_TYPES:
            members.append(Node("static %s[] ga%s = new %s[8];" % (t, t, t)))
        members.append(Node("static void mix(long v) { ck = ck * 1000003L + v; ck ^= ck >>> 29; }"))
        members.append(Node("static void mixf(float v) { mix(Float.floatToIntBits(v)); }"))
        members.append(Node("static void mixd(double v) { mix(Double.doubleToLongBits(v)); }"))
        members.append(Node("static void mixo(Object o) {",
                            [Node("if (o == null) mix(-3);"),
                             Node("else if (o instanceof String) mix(((String) o).hashCode());"),
                             Node("else mix(o.getClass().getName().hashCode());")], "}"))
        members.append(Node("static Object pick(int k) {",
                            [Node("switch (k & 7) {",
                                  [Node("case 0: return new A0();"), Node("case 1: return new B0();"),
                                   Node("case 2: return new C0();"), Node("case 3: return new D0();"),
                                   Node("case 4: return \"str\";"), Node("case 5: return new int[2];"),
                                   Node("case 6: return so;"), Node("default: return null;")], "}")], "}"))
        members.append(Node("static A0 pickA(int k) { Object o = pick(k); return o instanceof A0 ? (A0) o : null; }"))
        callees = []
        calls = []
        nmeth = self.r.randint(3, 7)
        for i in range(nmeth):
            ret = self.ch(["int", "long", "double", "float", "void", "int", "boolean", "Object"])
            params = [self.ch(PRIMS + ["Object"]) for _ in range(self.r.randint(0, 4))]
            static = self.chance(0.7)
            mods = self.ch(["", "", "private ", "synchronized ", "private synchronized "])
            if self.chance(0.3):
                mods += "strictfp "
            name = "m%d" % i
            m, cost = self.method(name, "Main", static, list(callees), ret, params,
                                  self.r.randint(3, 14), mods)
            members.append(m)
            if ret in ("int", "long", "double"):
                callees.append((name, ret, params, static, "Main", cost))
            for rep in range(2):
                sc = Scope("Main", True, [])
                args = ", ".join(self.lit(p) if p != "Object" else self.ch(["new B0()", "null", "\"s\""])
                                 for p in params)
                recv = "" if static else "self."
                if ret == "void":
                    call = "%s%s(%s);" % (recv, name, args)
                else:
                    call = "%s.mix%s(%s%s(%s));" % ("Main", {"float": "f", "double": "d", "Object": "o",
                                                            "boolean": ""}.get(ret, ""),
                                                    recv, name, args)
                    if ret == "boolean":
                        call = "Main.mix(%s%s(%s) ? 1 : 0);" % (recv, name, args)
                # The handler is text, not a block, so a cut-down program
                # still says what was thrown.
                calls.append(Node("try {", [Node(call)],
                                  "} catch (Throwable t) {",
                                  '    System.out.println("caught " + t.getClass().getName());',
                                  "}", 'System.out.println("%s.%d " + ck);' % (name, rep)))
        main = Node("public static void main(String[] args) {",
                    [Node("Main self = new Main();")] + calls +
                    [Node('System.out.println("A0 " + A0.ti + " " + A0.tl + " " + Main.si + " " + Main.sl);'),
                     Node('System.out.println("end " + ck);')], "}")
        members.append(main)
        return Node("public class Main {", members, "}")

    def program(self):
        nodes = self.hierarchy()
        nodes.append(self.main_class())
        return nodes


def generate(seed, java5=False):
    """The program for a seed, as a node tree (the main class last)."""
    return Generator(seed * 2 + (1 if java5 else 0), java5).program()


if __name__ == "__main__":
    import sys
    print(render_program(generate(int(sys.argv[1]), len(sys.argv) > 2)), end="")
