-- Tables of the seed database "nuBrisa.sqlite". The store reads rows with "select *"
-- and takes the columns by position, so the column order below is part of the format.
-- No keys or indexes: every writer tests for an existing row before it inserts.

CREATE TABLE sys_user (
    user_id INTEGER,
    login_name TEXT,
    password TEXT,
    nickname TEXT,
    create_time TEXT,
    last_change_pwd_time TEXT,
    last_login_time TEXT,
    real_name TEXT,
    signature TEXT,
    photo_icon_url TEXT,
    birthday TEXT,
    sex TEXT,
    phone_number TEXT,
    car_type TEXT,
    country TEXT,
    city TEXT,
    district TEXT
);

CREATE TABLE sys_device (
    beginTime TEXT,
    cardType TEXT,
    deviceId TEXT,
    deviceMac TEXT,
    deviceModel TEXT,
    deviceName TEXT,
    deviceSn TEXT,
    endTime TEXT,
    finishTime TEXT,
    message TEXT,
    rechargeId TEXT,
    startTime TEXT,
    status TEXT,
    tips TEXT,
    totalCount TEXT,
    usedCount TEXT,
    people_number TEXT,
    device_mode TEXT
);

CREATE TABLE sys_device_user_rela (
    user_id INTEGER,
    device_id TEXT,
    create_time TEXT
);
