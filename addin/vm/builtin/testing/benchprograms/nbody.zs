// The five-body planetary simulation: Number fields of class instances, sqrt, nested loops.
class Body {
    x: Number; y: Number; z: Number;
    vx: Number; vy: Number; vz: Number;
    mass: Number;
    constructor(x: Number, y: Number, z: Number, vx: Number, vy: Number, vz: Number, mass: Number) {
        this.x = x; this.y = y; this.z = z;
        this.vx = vx; this.vy = vy; this.vz = vz;
        this.mass = mass;
    }
}

var SOLAR_MASS: Number = 4 * Math.PI * Math.PI;
var DAYS_PER_YEAR: Number = 365.24;

function makeBodies(): Array {
    var d: Number = DAYS_PER_YEAR;
    return [
        new Body(0, 0, 0, 0, 0, 0, SOLAR_MASS),
        new Body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
                 1.66007664274403694e-03 * d, 7.69901118419740425e-03 * d, -6.90460016972063023e-05 * d,
                 9.54791938424326609e-04 * SOLAR_MASS),
        new Body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
                 -2.76742510726862411e-03 * d, 4.99852801234917238e-03 * d, 2.30417297573763929e-05 * d,
                 2.85885980666130812e-04 * SOLAR_MASS),
        new Body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
                 2.96460137564761618e-03 * d, 2.37847173959480950e-03 * d, -2.96589568540237556e-05 * d,
                 4.36624404335156298e-05 * SOLAR_MASS),
        new Body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
                 2.68067772490389322e-03 * d, 1.62824170038242295e-03 * d, -9.51592254519715870e-05 * d,
                 5.15138902046611451e-05 * SOLAR_MASS)
    ];
}

function offsetMomentum(bodies: Array): void {
    var px: Number = 0, py: Number = 0, pz: Number = 0;
    for (var i: int = 0; i < bodies.length; i++) {
        var b: Body = bodies[i];
        px += b.vx * b.mass;
        py += b.vy * b.mass;
        pz += b.vz * b.mass;
    }
    var sun: Body = bodies[0];
    sun.vx = -px / SOLAR_MASS;
    sun.vy = -py / SOLAR_MASS;
    sun.vz = -pz / SOLAR_MASS;
}

function advance(bodies: Array, dt: Number): void {
    var n: int = bodies.length;
    for (var i: int = 0; i < n; i++) {
        var bi: Body = bodies[i];
        for (var j: int = i + 1; j < n; j++) {
            var bj: Body = bodies[j];
            var dx: Number = bi.x - bj.x;
            var dy: Number = bi.y - bj.y;
            var dz: Number = bi.z - bj.z;
            var d2: Number = dx * dx + dy * dy + dz * dz;
            var mag: Number = dt / (d2 * Math.sqrt(d2));
            bi.vx -= dx * bj.mass * mag;
            bi.vy -= dy * bj.mass * mag;
            bi.vz -= dz * bj.mass * mag;
            bj.vx += dx * bi.mass * mag;
            bj.vy += dy * bi.mass * mag;
            bj.vz += dz * bi.mass * mag;
        }
    }
    for (var k: int = 0; k < n; k++) {
        var b: Body = bodies[k];
        b.x += dt * b.vx;
        b.y += dt * b.vy;
        b.z += dt * b.vz;
    }
}

function energy(bodies: Array): Number {
    var e: Number = 0;
    var n: int = bodies.length;
    for (var i: int = 0; i < n; i++) {
        var bi: Body = bodies[i];
        e += 0.5 * bi.mass * (bi.vx * bi.vx + bi.vy * bi.vy + bi.vz * bi.vz);
        for (var j: int = i + 1; j < n; j++) {
            var bj: Body = bodies[j];
            var dx: Number = bi.x - bj.x;
            var dy: Number = bi.y - bj.y;
            var dz: Number = bi.z - bj.z;
            e -= (bi.mass * bj.mass) / Math.sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return e;
}

function run(): String {
    var bodies: Array = makeBodies();
    offsetMomentum(bodies);
    var before: Number = energy(bodies);
    for (var step: int = 0; step < @N@; step++) advance(bodies, 0.01);
    return "nbody " + before.toFixed(9) + " " + energy(bodies).toFixed(9);
}
