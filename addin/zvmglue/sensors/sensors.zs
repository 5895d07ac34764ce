// Motion and location sensors: the readings come as "update" events stamped in script time and
// the muted state as "status" codes; the native side (SensorGlue) polls the core's managers.
package zorvel.events {

import zorvel.events.Event;

public class AccelerometerEvent extends Event {
    public static const UPDATE: String = "update";

    private var m_timestamp: Number;
    private var m_accelerationX: Number;
    private var m_accelerationY: Number;
    private var m_accelerationZ: Number;

    public function AccelerometerEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                       timestamp: Number = 0, accelerationX: Number = 0, accelerationY: Number = 0,
                                       accelerationZ: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_timestamp = timestamp;
        this.m_accelerationX = accelerationX;
        this.m_accelerationY = accelerationY;
        this.m_accelerationZ = accelerationZ;
    }
    public function get timestamp(): Number { return this.m_timestamp; }
    public function set timestamp(value: Number): void { this.m_timestamp = value; }
    public function get accelerationX(): Number { return this.m_accelerationX; }
    public function set accelerationX(value: Number): void { this.m_accelerationX = value; }
    public function get accelerationY(): Number { return this.m_accelerationY; }
    public function set accelerationY(value: Number): void { this.m_accelerationY = value; }
    public function get accelerationZ(): Number { return this.m_accelerationZ; }
    public function set accelerationZ(value: Number): void { this.m_accelerationZ = value; }

    override public function clone(): Event {
        return new AccelerometerEvent(this.type, this.bubbles, this.cancelable, this.timestamp, this.accelerationX,
                                      this.accelerationY, this.accelerationZ);
    }
    override public function toString(): String {
        return this.formatToString("AccelerometerEvent", "type", "bubbles", "cancelable", "timestamp",
                                   "accelerationX", "accelerationY", "accelerationZ");
    }
}

public class GeolocationEvent extends Event {
    public static const UPDATE: String = "update";

    private var m_latitude: Number;
    private var m_longitude: Number;
    private var m_altitude: Number;
    private var m_horizontalAccuracy: Number;
    private var m_verticalAccuracy: Number;
    private var m_speed: Number;
    private var m_heading: Number;
    private var m_timestamp: Number;

    public function GeolocationEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                     latitude: Number = 0, longitude: Number = 0, altitude: Number = 0,
                                     horizontalAccuracy: Number = 0, verticalAccuracy: Number = 0, speed: Number = 0,
                                     heading: Number = 0, timestamp: Number = 0) {
        super(type, bubbles, cancelable);
        this.m_latitude = latitude;
        this.m_longitude = longitude;
        this.m_altitude = altitude;
        this.m_horizontalAccuracy = horizontalAccuracy;
        this.m_verticalAccuracy = verticalAccuracy;
        this.m_speed = speed;
        this.m_heading = heading;
        this.m_timestamp = timestamp;
    }
    public function get latitude(): Number { return this.m_latitude; }
    public function set latitude(value: Number): void { this.m_latitude = value; }
    public function get longitude(): Number { return this.m_longitude; }
    public function set longitude(value: Number): void { this.m_longitude = value; }
    public function get altitude(): Number { return this.m_altitude; }
    public function set altitude(value: Number): void { this.m_altitude = value; }
    public function get horizontalAccuracy(): Number { return this.m_horizontalAccuracy; }
    public function set horizontalAccuracy(value: Number): void { this.m_horizontalAccuracy = value; }
    public function get verticalAccuracy(): Number { return this.m_verticalAccuracy; }
    public function set verticalAccuracy(value: Number): void { this.m_verticalAccuracy = value; }
    public function get speed(): Number { return this.m_speed; }
    public function set speed(value: Number): void { this.m_speed = value; }
    public function get heading(): Number { return this.m_heading; }
    public function set heading(value: Number): void { this.m_heading = value; }
    public function get timestamp(): Number { return this.m_timestamp; }
    public function set timestamp(value: Number): void { this.m_timestamp = value; }

    override public function clone(): Event {
        return new GeolocationEvent(this.type, this.bubbles, this.cancelable, this.latitude, this.longitude,
                                    this.altitude, this.horizontalAccuracy, this.verticalAccuracy, this.speed,
                                    this.heading, this.timestamp);
    }
    override public function toString(): String {
        return this.formatToString("GeolocationEvent", "type", "bubbles", "cancelable", "latitude", "longitude",
                                   "altitude", "horizontalAccuracy", "verticalAccuracy", "speed", "heading",
                                   "timestamp");
    }
}

}

package zorvel.sensors {

import zorvel.events.EventDispatcher;

[native(cls="AccelerometerClass", instance="AccelerometerObject")]
public class Accelerometer extends EventDispatcher {
    public function Accelerometer() { super(); }
    public static native function get isSupported(): Boolean;
    public native function get muted(): Boolean;
    public native function setRequestedUpdateInterval(interval: Number): void;
}

[native(cls="GeolocationClass", instance="GeolocationObject")]
public class Geolocation extends EventDispatcher {
    public function Geolocation() { super(); }
    public static native function get isSupported(): Boolean;
    public native function get muted(): Boolean;
    public native function setRequestedUpdateInterval(interval: Number): void;
}

}
