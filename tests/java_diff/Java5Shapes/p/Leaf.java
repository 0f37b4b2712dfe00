package p;
public class Leaf extends Sub { }
