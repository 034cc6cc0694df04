-- The example shop database for MySQL or MariaDB: the same schema as examples/shop.sql.
create table CUSTOMER (
  ID integer not null auto_increment primary key,
  NAME varchar(60) not null,
  EMAIL varchar(120) comment 'Where invoices are sent; unique when given.',
  COUNTRY char(2) default 'DE' not null,
  CREATED timestamp default current_timestamp not null,
  NOTES text,
  unique key UQ_CUSTOMER_EMAIL (EMAIL)
) comment 'People and companies that order from the shop.';
create table PRODUCT (
  SKU varchar(20) not null primary key,
  TITLE varchar(80) not null,
  PRICE numeric(15,2) not null comment 'Price per unit in euros, VAT included.',
  WEIGHT decimal(9,3),
  PHOTO blob,
  STATUS enum('active','retired') not null default 'active'
);
create table ORDERS (
  ID integer not null auto_increment primary key,
  CUSTOMER_ID integer not null,
  ORDERED_AT timestamp not null,
  TOTAL numeric(15,2),
  constraint FK_ORDERS_CUSTOMER foreign key (CUSTOMER_ID) references CUSTOMER (ID)
    on delete cascade
);
create table ORDER_LINE (
  ORDER_ID integer not null,
  LINE_NO smallint not null,
  SKU varchar(20) not null,
  QUANTITY integer default 1 not null,
  PRICE numeric(15,2) not null,
  primary key (ORDER_ID, LINE_NO),
  constraint FK_ORDER_LINE_ORDER foreign key (ORDER_ID) references ORDERS (ID)
    on delete cascade,
  constraint FK_ORDER_LINE_PRODUCT foreign key (SKU) references PRODUCT (SKU)
);
create table AUDIT_LOG (
  LOGGED_AT timestamp not null,
  MESSAGE varchar(200)
);
create view V_ORDER_TOTALS (ORDER_ID, CUSTOMER_NAME, TOTAL) as
  select o.ID, c.NAME, o.TOTAL from ORDERS o join CUSTOMER c on c.ID = o.CUSTOMER_ID;
